#pragma once
#include <QByteArray>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

struct z_stream_s;

// One column of the report page's data, kept deflated (raw DEFLATE, which the browser's
// DecompressionStream("deflate-raw") reads) from the start. Bytes are compressed a block at a
// time as they come, so a million names cost their compressed size while the run goes on, and
// writing the page only copies the result. The browser's HTML parser, which every byte of the
// page passes through, then reads a third of what plain text would be.
//
// The column is made of pieces, each a stream of its own of about PieceBytes of input: the page
// hands each piece on to be inflated as soon as its parser has read it, while it reads the next.
class PackedColumn {
public:
    PackedColumn();
    ~PackedColumn();
    PackedColumn(PackedColumn&&) noexcept;
    PackedColumn& operator=(PackedColumn&&) noexcept;

    void appendByte(char c) {
        pending_.append(c);
        ++raw_;
        if (pending_.size() >= BlockBytes) compressPending();
    }
    void appendBytes(const char* bytes, qsizetype n);
    // Seven bits a byte, lowest first; the high bit says that more follow.
    void appendNumber(std::uint64_t value);
    // UTF-8; an unpaired surrogate (a damaged name) becomes "?", as QString::toUtf8 makes it.
    void appendUtf8(QStringView text);

    // How many bytes were appended.
    qint64 rawSize() const { return raw_; }
    struct Piece {
        QByteArray base64;  // of the deflated stream: as the page carries it
        qint64 rawSize;     // the bytes it inflates to
    };
    // The pieces of what was appended so far, in order; appending may go on after it. Pieces are
    // put in base64 as soon as they are complete: writing the page then only copies them.
    std::vector<Piece> pieces() const;

private:
    static constexpr qsizetype BlockBytes = 256 * 1024;
    static constexpr qint64 PieceBytes = 2 * 1024 * 1024;
    void compressPending();
    struct StreamEnd {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, StreamEnd> stream_;
    QByteArray pending_;
    std::vector<Piece> pieces_;
    QByteArray deflated_;  // of the piece being made
    qint64 raw_ = 0;
    qint64 pieceRaw_ = 0;  // what the piece being made holds
};
