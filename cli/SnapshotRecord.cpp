/*
 * Turns one line of JSON into a SnapshotRecord in a single pass from left to right.
 * ParseSnapshotRecord clears the record, then a Parser walks the line with one cursor, i_, which
 * its methods share and only move forward. The object method reads each key and hands the value to
 * member, which stores it or checks and skips it. A value that fails ends the whole parse, so no
 * method puts the cursor back. The strings stored point into the line or into the record's rooms,
 * so both must outlive their use.
 */
#include "SnapshotRecord.h"
#include "SnapshotText.h"

#include <cctype>
#include <cstring>

// The views are emptied because they may still point into the previous line, or into rooms the
// next parse overwrites.
void SnapshotRecord::reset() {
    type = path = pathBase64 = mtime = version = unreadable = repeatOf = {};
    hasPath = hasBase64 = hasSize = hasDev = hasIno = hasKinds = false;
    hasUnreadable = partial = hasRepeatOf = hasUnreadableCount = false;
    size = dev = ino = unreadableCount = 0;
    // The parser only adds bits to kinds, so without this zero the attributes of the previous line
    // would show up in the next one.
    kinds = 0;
}

namespace {

// The next '"' or '\\' at or after `from` (a plain loop: find_first_of asks memchr per byte).
std::size_t QuoteOrEscape(std::string_view s, std::size_t from) {
    // Both callers treat npos as a string without its closing quote and fail.
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] == '"' || s[i] == '\\') return i;
    return std::string_view::npos;
}

// A strict reader of one JSON value at a time over a line.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // After a comma the loop goes straight back to reading a key, so a trailing comma as in
    // {"size":1,} fails: string finds the brace instead of a quote. An empty object is accepted
    // and leaves the record as reset made it.
    bool object(SnapshotRecord& r) {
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
    // The has flags are set before the value is read, so they say that the key was seen; the value
    // counts only when the whole parse returns true. Each string field decodes into its own room,
    // so an escaped mtime cannot overwrite the text an escaped path points to.
    bool member(std::string_view key, SnapshotRecord& r) {
        ws();
        if (key == "type") return string(r.type, r.typeRoom);
        if (key == "path") return r.hasPath = true, string(r.path, r.pathRoom);
        if (key == "path_base64") return r.hasBase64 = true, string(r.pathBase64, r.base64Room);
        if (key == "mtime") return string(r.mtime, r.mtimeRoom);
        if (key == "size") return r.hasSize = true, unsignedNumber(r.size);
        if (key == "dev") return r.hasDev = true, unsignedNumber(r.dev);
        if (key == "ino") return r.hasIno = true, unsignedNumber(r.ino);
        // Without a digit here the key falls through to skip, so a version given as text is no
        // error and leaves the field empty.
        if (key == "version" && peekDigit()) return digits(r.version);
        if (key == "attributes") return r.hasKinds = true, kinds(r.kinds, r.kindRoom);
        // A folder's reason is text, the summary's count a number.
        if (key == "unreadable" && peek('"')) return r.hasUnreadable = true, string(r.unreadable, r.unreadableRoom);
        if (key == "unreadable") return r.hasUnreadableCount = true, unsignedNumber(r.unreadableCount);
        if (key == "partial") return boolean(r.partial);
        if (key == "repeat_of") return r.hasRepeatOf = true, string(r.repeatOf, r.repeatRoom);
        // Unknown keys still have their value checked, which also brings the cursor to the comma
        // or brace that object expects next.
        return skip(0);
    }

    // An integer as its digits, however large: the caller judges the value.
    bool digits(std::string_view& out) {
        const std::size_t from = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        out = s_.substr(from, i_ - from);
        // "1.0" or "1e0" is no version number.
        return i_ == s_.size() || (s_[i_] != '.' && s_[i_] != 'e' && s_[i_] != 'E');
    }

    bool boolean(bool& out) {
        for (const bool value : {true, false}) {
            const std::string_view word = value ? "true" : "false";
            if (s_.substr(i_).starts_with(word)) {
                i_ += word.size();
                out = value;
                return true;
            }
        }
        return false;
    }

    // Each name sets the bit at its kind's number: ["hidden","archive"] has kinds 1 and 4 and
    // gives 2 + 16 = 18. An unknown name fails the line rather than being dropped, and an empty
    // array is valid and adds no bit.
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
        // The value of a key starts at depth 0 and each array or object adds one. The limit keeps
        // a deeply nested line from using up the stack, as this method calls itself.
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
                // Only objects have a key and colon before each value; arrays go directly to the
                // value.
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
            // Tests before multiplying, so that v cannot wrap round. With v at 1844674407370955161
            // a last digit 5 still fits and gives the largest 64-bit value, while a 6 is refused.
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++i_;
        }
        out = v;
        // At least one digit is needed, so "-1" fails here. For "1.5" this returns true at the
        // point, and the caller then fails because neither a comma nor a brace follows.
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
        // The cursor still stands at the first character, so the text before the first escape is
        // copied by the loop as well. Clearing keeps the room's memory for later lines.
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
                // Characters above U+FFFF come as two escapes. D83D followed by DE00 gives 0x10000
                // + (0x3D << 10) + 0x200 = 0x1F600. A second escape outside DC00 to DFFF fails the
                // line.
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
            // Stepping over the escaped character here keeps an escaped quote from being taken for
            // the end of the string.
            const char e = s_[i_++];
            if (e == 'u') {
                std::uint32_t ignored;
                if (!hex4(ignored)) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
    }

    // Reads exactly four hex digits of either case, each shifting the earlier ones up by four
    // bits: "00e9" gives 0xE9. The length test comes first, so the loop needs no bounds check.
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

    // The lead byte tells the length and each further byte carries six bits. 0xE9 takes two bytes:
    // 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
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

    // A line feed is not skipped, as a record is one line. A carriage return is, so a line that
    // ends in one still parses.
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    // Skips blanks even when the answer is no; this is harmless between tokens and lets take and
    // the tests in member be used without calling ws first.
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
    // Anything but blanks after the closing brace makes the line invalid, so two objects on one
    // line are refused.
    bool end() {
        ws();
        return i_ == s_.size();
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool ParseSnapshotRecord(std::string_view line, SnapshotRecord& record) {
    // Clearing first lets one record be reused for many lines. After a false result it may hold
    // the fields read before the error.
    record.reset();
    return Parser(line).object(record);
}
