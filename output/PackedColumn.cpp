/*
 * Appended bytes gather in pending_ and pass a block at a time through one zlib stream into
 * deflated_. Once that stream has taken at least PieceBytes of input, it is finished, stored as
 * base64 and reset for the next piece. raw_ grows on append but pieceRaw_ only on compression, so
 * the open piece holds pieceRaw_ plus pending_.size() bytes.
 */
#include "PackedColumn.h"

#include <new>
#include <zlib.h>

namespace {

// Level 1: the page is written about as fast as the plain HTML page, and names still shrink
// to about 40 %.
constexpr int Level = 1;

// Appends to out and keeps what is there. Output still held in the stream from earlier calls may
// exceed the room made for this input, so the loop adds more; with Z_FINISH it ends only at
// Z_STREAM_END.
void deflateInto(z_stream& s, const QByteArray& in, int flush, QByteArray& out) {
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    s.avail_in = static_cast<uInt>(in.size());
    do {
        const qsizetype room = static_cast<qsizetype>(deflateBound(&s, s.avail_in)) + 64;
        const qsizetype before = out.size();
        out.resize(before + room);
        s.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        s.avail_out = static_cast<uInt>(room);
        const int rc = ::deflate(&s, flush);
        out.resize(before + room - static_cast<qsizetype>(s.avail_out));
        if (rc == Z_STREAM_END) return;
        // Z_BUF_ERROR only means that no progress was possible, which leaves the stream usable.
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::bad_alloc();
    } while (s.avail_in > 0 || (flush == Z_FINISH) || s.avail_out == 0);
}

}  // namespace

void PackedColumn::StreamEnd::operator()(z_stream_s* stream) const {
    ::deflateEnd(stream);
    delete stream;
}

PackedColumn::PackedColumn() : stream_(new z_stream{}) {
    // Raw DEFLATE (negative window bits): no header for the browser to check.
    if (::deflateInit2(stream_.get(), Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // The deleter would call deflateEnd on a stream that was never set up, so the memory is
        // released and freed directly.
        delete stream_.release();
        throw std::bad_alloc();
    }
    pending_.reserve(BlockBytes + 16);
}

PackedColumn::~PackedColumn() = default;
PackedColumn::PackedColumn(PackedColumn&&) noexcept = default;
PackedColumn& PackedColumn::operator=(PackedColumn&&) noexcept = default;

void PackedColumn::appendBytes(const char* bytes, qsizetype n) {
    pending_.append(bytes, n);
    raw_ += n;
    if (pending_.size() >= BlockBytes) compressPending();
}

void PackedColumn::appendNumber(std::uint64_t value) {
    while (value >= 128) {
        // 300 becomes 0xAC (its low 7 bits, 44, plus the high bit), then 0x02.
        appendByte(static_cast<char>(0x80 | (value & 127)));
        value >>= 7;
    }
    appendByte(static_cast<char>(value));
}

void PackedColumn::appendUtf8(QStringView text) {
    const qsizetype start = pending_.size();
    // Three bytes per UTF-16 unit is the worst case: a surrogate pair takes four bytes for two
    // units. The excess is cut off once the real length is known.
    pending_.resize(start + text.size() * 3);
    auto* out = reinterpret_cast<unsigned char*>(pending_.data() + start);
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            } else {
                *out++ = '?';
                continue;
            }
        }
        if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 63));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 63));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 63));
        }
        *out++ = static_cast<unsigned char>(0x80 | (c & 63));
    }
    const qsizetype written = reinterpret_cast<char*>(out) - pending_.data();
    raw_ += written - start;
    pending_.resize(written);
    if (pending_.size() >= BlockBytes) compressPending();
}

void PackedColumn::compressPending() {
    deflateInto(*stream_, pending_, Z_NO_FLUSH, deflated_);
    pieceRaw_ += pending_.size();
    pending_.clear();
    if (pieceRaw_ >= PieceBytes) {
        // Finishing with no new input flushes what the stream still holds, so the piece can be
        // inflated without its neighbours.
        deflateInto(*stream_, QByteArray(), Z_FINISH, deflated_);
        pieces_.push_back({deflated_.toBase64(), pieceRaw_});
        deflated_ = QByteArray();
        pieceRaw_ = 0;
        if (::deflateReset(stream_.get()) != Z_OK) throw std::bad_alloc();
    }
}

std::vector<PackedColumn::Piece> PackedColumn::pieces() const {
    // The stream is finished on a copy: the column itself may still grow.
    z_stream copy{};
    if (::deflateCopy(&copy, stream_.get()) != Z_OK) throw std::bad_alloc();
    // The open piece is always added last, even when it holds no bytes, so an empty column still
    // yields one valid stream.
    std::vector<Piece> pieces = pieces_;
    QByteArray out = deflated_;
    try {
        deflateInto(copy, pending_, Z_FINISH, out);
    } catch (...) {
        ::deflateEnd(&copy);
        throw;
    }
    ::deflateEnd(&copy);
    pieces.push_back({out.toBase64(), pieceRaw_ + pending_.size()});
    return pieces;
}
