#include "SnapshotReader.h"
#include "AppError.h"
#include "SnapshotText.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one line says, for the keys the diff reads; every other key is checked and skipped.
// Strings are views into the line, or into the record's own room when they held an escape.
struct Record {
    std::string_view type, path, pathBase64, mtime;
    bool hasPath = false, hasBase64 = false;
    std::int64_t version = -1;
    std::uint64_t size = 0, dev = 0, ino = 0;
    bool hasSize = false, hasDev = false, hasIno = false;
    std::uint16_t kinds = 0;
    bool hasKinds = false;
    std::string typeRoom, pathRoom, base64Room, mtimeRoom, keyRoom, kindRoom;

    // Ready for the next line; the rooms keep their memory.
    void reset() {
        type = path = pathBase64 = mtime = {};
        hasPath = hasBase64 = hasSize = hasDev = hasIno = hasKinds = false;
        version = -1;
        size = dev = ino = 0;
        kinds = 0;
    }
};

// The next '"' or '\\' at or after `from` (a plain loop: find_first_of asks memchr per byte).
std::size_t QuoteOrEscape(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == '"' || s[i] == '\\') return i;
    return std::string_view::npos;
}

// A strict reader of one JSON value at a time over a line.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    bool object(Record& r) {
        if (!take('{')) return false;
        ws();
        if (peek('}')) return take('}') && end();
        for (;;) {
            std::string_view key;
            if (!string(key, r.keyRoom) || !take(':')) return false;
            if (!member(key, r)) return false;
            if (take(',')) continue;
            return take('}') && end();
        }
    }

private:
    bool member(std::string_view key, Record& r) {
        ws();
        if (key == "type") return string(r.type, r.typeRoom);
        if (key == "path") return r.hasPath = true, string(r.path, r.pathRoom);
        if (key == "path_base64") return r.hasBase64 = true, string(r.pathBase64, r.base64Room);
        if (key == "mtime") return string(r.mtime, r.mtimeRoom);
        if (key == "size") return r.hasSize = true, unsignedNumber(r.size);
        if (key == "dev") return r.hasDev = true, unsignedNumber(r.dev);
        if (key == "ino") return r.hasIno = true, unsignedNumber(r.ino);
        if (key == "version" && peekDigit()) {
            std::uint64_t v;
            if (!unsignedNumber(v)) return false;
            r.version = static_cast<std::int64_t>(v);
            return true;
        }
        if (key == "attributes") return r.hasKinds = true, kinds(r.kinds, r.kindRoom);
        return skip(0);
    }

    bool kinds(std::uint16_t& out, std::string& room) {
        if (!take('[')) return false;
        if (take(']')) return true;
        for (;;) {
            std::string_view name;
            if (!string(name, room)) return false;
            if (const auto k = snapshot::KindFromName(name))
                out |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(*k));
            else
                return false;
            if (take(',')) continue;
            return take(']');
        }
    }

    bool skip(int depth) {
        if (depth > 64) return false;
        ws();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') return skipString();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            if (take(close)) return true;
            for (;;) {
                if (c == '{' && (!peek('"') || !skipString() || !take(':'))) return false;
                if (!skip(depth + 1)) return false;
                if (take(',')) continue;
                return take(close);
            }
        }
        for (const char* word : {"true", "false", "null"}) {
            if (s_.substr(i_).starts_with(word)) {
                i_ += std::strlen(word);
                return true;
            }
        }
        // A number: sign, digits, fraction, exponent.
        const std::size_t from = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' || s_[i_] == 'e' ||
                                  s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        return i_ > from;
    }

    bool unsignedNumber(std::uint64_t& out) {
        ws();
        const std::size_t from = i_;
        std::uint64_t v = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            const std::uint64_t d = static_cast<std::uint64_t>(s_[i_] - '0');
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++i_;
        }
        out = v;
        return i_ > from;
    }

    // A string as a view into the line; one with escapes is decoded into `room`.
    bool string(std::string_view& out, std::string& room) {
        ws();
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        const std::size_t from = ++i_;
        const std::size_t stop = QuoteOrEscape(s_, from);
        if (stop == std::string_view::npos) return false;
        if (s_[stop] == '"') {
            out = s_.substr(from, stop - from);
            i_ = stop + 1;
            return true;
        }
        room.clear();
        for (;;) {
            const std::size_t plain = QuoteOrEscape(s_, i_);
            if (plain == std::string_view::npos) return false;
            room.append(s_.substr(i_, plain - i_));
            i_ = plain + 1;
            if (s_[plain] == '"') {
                out = room;
                return true;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
            case '"': room += '"'; break;
            case '\\': room += '\\'; break;
            case '/': room += '/'; break;
            case 'b': room += '\b'; break;
            case 'f': room += '\f'; break;
            case 'n': room += '\n'; break;
            case 'r': room += '\r'; break;
            case 't': room += '\t'; break;
            case 'u': {
                std::uint32_t cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_).starts_with("\\u")) {
                    i_ += 2;
                    std::uint32_t low;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                utf8(room, cp);
                break;
            }
            default: return false;
            }
        }
    }

    // Passes over a string without keeping it, checking its escapes.
    bool skipString() {
        ws();
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        ++i_;
        for (;;) {
            const std::size_t stop = QuoteOrEscape(s_, i_);
            if (stop == std::string_view::npos || stop + 1 > s_.size()) return false;
            i_ = stop + 1;
            if (s_[stop] == '"') return true;
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            if (e == 'u') {
                std::uint32_t ignored;
                if (!hex4(ignored)) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
    }

    bool hex4(std::uint32_t& out) {
        if (i_ + 4 > s_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool peek(char c) {
        ws();
        return i_ < s_.size() && s_[i_] == c;
    }
    bool peekDigit() {
        ws();
        return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9';
    }
    bool take(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }
    bool end() {
        ws();
        return i_ == s_.size();
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

[[noreturn]] void Fail(const QString& name, const QString& what) {
    throw AppError(QStringLiteral("%1: %2").arg(name, what));
}

// Takes a snapshot in line by line and checks its shape as it goes.
class SnapshotBuilder {
public:
    explicit SnapshotBuilder(const QString& name) : name_(name) {}

    void line(std::string_view line) {
        ++lineNo_;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
        r_.reset();
        if (!Parser(line).object(r_)) {
            if (lineNo_ == 1) Fail(name_, QStringLiteral("not a Vellomar snapshot (the first line is no JSON object)"));
            Fail(name_, QStringLiteral("line %1 is not a valid snapshot record").arg(lineNo_));
        }
        if (lineNo_ == 1) {
            if (r_.type != "snapshot" || r_.version < 0)
                Fail(name_,
                     QStringLiteral(
                         "not a Vellomar snapshot (its first object lacks \"type\":\"snapshot\" and a \"version\")"));
            snap_.version = static_cast<int>(r_.version);
            return;
        }
        if (summary_) Fail(name_, QStringLiteral("line %1 follows the summary object").arg(lineNo_));
        if (r_.type == "summary") {
            summary_ = true;
            return;
        }
        if (r_.type == "folder") return;
        if (r_.type != "file") Fail(name_, QStringLiteral("line %1 has an unknown type").arg(lineNo_));
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        if (!r_.hasPath || !r_.hasSize || !r_.hasDev || !r_.hasIno || !r_.hasKinds ||
            !snapshot::ParseTime(r_.mtime, &seconds, &nanoseconds))
            Fail(name_, QStringLiteral("line %1 lacks path, size, mtime, attributes, dev or ino").arg(lineNo_));
        std::string_view path = r_.path;
        QByteArray raw;
        if (r_.hasBase64) {
            raw = QByteArray::fromBase64(
                QByteArray::fromRawData(r_.pathBase64.data(), static_cast<qsizetype>(r_.pathBase64.size())));
            path = std::string_view(raw.constData(), static_cast<std::size_t>(raw.size()));
        }
        SnapshotFile f;
        f.pathOffset = snap_.paths.size();
        f.pathLength = static_cast<std::uint32_t>(path.size());
        snap_.paths.append(path);
        f.kinds = r_.kinds;
        f.size = r_.size;
        f.mtimeSeconds = seconds;
        f.mtimeNanoseconds = nanoseconds;
        f.dev = r_.dev;
        f.ino = r_.ino;
        snap_.files.push_back(f);
    }

    // Room for a snapshot of `bytes` bytes, taken at once rather than by doubling; memory that
    // is reserved but never written costs nothing.
    void expect(std::size_t bytes) {
        snap_.files.reserve(bytes / 100);
        snap_.paths.reserve(bytes / 2);
    }

    Snapshot finish() {
        if (lineNo_ == 0) Fail(name_, QStringLiteral("not a Vellomar snapshot (the file is empty)"));
        if (!summary_) Fail(name_, QStringLiteral("the snapshot is incomplete (it ends before its summary object)"));
        return std::move(snap_);
    }

private:
    const QString& name_;
    Snapshot snap_;
    Record r_;  // kept, so that its strings keep their room from line to line
    std::size_t lineNo_ = 0;
    bool summary_ = false;
};

}  // namespace

Snapshot ParseSnapshot(std::string_view text, const QString& name) {
    SnapshotBuilder builder(name);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        builder.line(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return builder.finish();
}

Snapshot ReadSnapshot(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    auto failRead = [&](int err) {
        throw AppError(
            QStringLiteral("%1: cannot be read: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(err))));
    };
    if (fd < 0) failRead(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Read in pieces, so that a snapshot of a million files costs its records, not its text.
    SnapshotBuilder builder(fileName);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) builder.expect(static_cast<std::size_t>(st.st_size));
    constexpr std::size_t Piece = 4u << 20;
    std::string buf(Piece, '\0');
    std::size_t used = 0;  // bytes in `buf`, a part of a line at most once the lines are taken
    for (;;) {
        if (buf.size() - used < Piece / 4) buf.resize(buf.size() * 2);  // a very long line
        const ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failRead(errno);
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        const std::string_view text(buf.data(), used);
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
            builder.line(text.substr(start, nl - start));
        // Only the unfinished line moves to the front.
        std::memmove(buf.data(), buf.data() + start, used - start);
        used -= start;
    }
    if (used > 0) builder.line(std::string_view(buf.data(), used));
    return builder.finish();
}
