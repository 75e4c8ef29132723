/*
 * Writes attribute names, numbers, times, paths and text as JSON or CSV, and reads names and times
 * back. The Append functions add to the end of the caller's buffer and leave separators between
 * fields to the caller. IsUtf8 decides how the path functions work: valid bytes are written as
 * text alone, other bytes also get a base64 form that keeps them exact. The two AppendJsonString
 * overloads hand over to each other for invalid or escaped text; this ends because each conversion
 * yields valid text. AppendTime keeps the last date per thread, so it needs no lock.
 */
#include "SnapshotText.h"

#include <QString>
#include <QStringEncoder>
#include <QUtf8StringView>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace snapshot {

namespace {
using K = AttributeKind;
// A name's position is the number of its kind, used in both directions and for the bits
// SnapshotRecord collects. Moving an entry changes what those numbers mean.
constexpr std::array<const char*, AttributeKindCount> Names = {
    "readonly", "hidden",  "system",     "directory", "archive",    "device",    "normal", "temporary",
    "sparse",   "reparse", "compressed", "offline",   "notindexed", "encrypted", "symlink"};

// Days since 1970-01-01 of a civil date and back (proleptic Gregorian), after H. Hinnant.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its very end.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps the year within the era between 0 and 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 2024-05-01 this is (153 * 2 + 2) / 5 + 1 - 1 = 61, the days of March
    // and April; the result of the function is then 5 * 146097 + 8827 - 719468 = 19844.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days before dividing by 365. The last term matters on the
    // final day of an era: 146096 gives 145999 / 365 = 399, where without it the year would come
    // out as 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. Day 19844 has doy 61, so mp is 307 / 153 = 2, which becomes
    // May, and the day is 61 - 61 + 1 = 1.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Reads exactly n digits and checks the length itself, so it may be called before the size of the
// text is known. The output is left alone on failure.
bool Digits(std::string_view s, std::size_t at, std::size_t n, int* out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}
}  // namespace

const char* KindName(AttributeKind kind) { return Names[static_cast<std::size_t>(kind)]; }

// The match is exact, including case; an unknown name gives no value, and the caller decides what
// that means.
std::optional<AttributeKind> KindFromName(std::string_view name) {
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (name == Names[i]) return static_cast<AttributeKind>(i);
    return std::nullopt;
}

void AppendUnsigned(QByteArray& out, std::uint64_t n) {
    // The largest 64-bit value has 20 digits. They are filled in from the back, and the loop runs
    // once even for 0, so that "0" is written.
    char digits[20];
    int i = 20;
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(digits + i, 20 - i);
}

void AppendTime(QByteArray& out, std::int64_t seconds, std::uint32_t nanoseconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest. Second -1 becomes
    // day -1 with rest 86399, that is 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Most files of a tree share a few days: the date part is worked out once per day.
    thread_local std::int64_t lastDays = INT64_MIN;
    thread_local char date[24];
    thread_local int dateLength = 0;
    // No number of seconds divided by 86400 reaches INT64_MIN, so the first call on a thread
    // always fills the date.
    if (days != lastDays) {
        std::int64_t y;
        unsigned m, d;
        CivilFromDays(days, &y, &m, &d);
        dateLength = std::snprintf(date, sizeof date, "%04lld-%02u-%02uT", static_cast<long long>(y), m, d);
        lastDays = days;
    }
    out.append(date, dateLength);
    char t[19];  // "hh:mm:ss.nnnnnnnnnZ"
    auto two = [&](int at, int v) {
        t[at] = static_cast<char>('0' + v / 10);
        t[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, static_cast<int>(rest / 3600));
    t[2] = ':';
    two(3, static_cast<int>(rest / 60 % 60));
    t[5] = ':';
    two(6, static_cast<int>(rest % 60));
    t[8] = '.';
    // Keeps the fraction within its nine places; the loop below writes leading zeros, so 5 becomes
    // 000000005.
    std::uint32_t ns = nanoseconds % 1000000000u;
    for (int i = 17; i >= 9; --i) {
        t[i] = static_cast<char>('0' + ns % 10);
        ns /= 10;
    }
    t[18] = 'Z';
    out.append(t, 19);
}

bool ParseTime(std::string_view s, std::int64_t* seconds, std::uint32_t* nanoseconds) {
    int y, mo, d, h, mi, se;
    // The order matters: the size test stands before the first direct index. Twenty characters is
    // the shortest form, a time with no fraction that ends in Z.
    if (!Digits(s, 0, 4, &y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &mo) || s[7] != '-' ||
        !Digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, &h) || s[13] != ':' ||
        !Digits(s, 14, 2, &mi) || s[16] != ':' || !Digits(s, 17, 2, &se))
        return false;
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
    std::size_t i = 19;
    std::uint32_t ns = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t n = 0;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
            if (n < 9) ns = ns * 10 + static_cast<std::uint32_t>(s[i] - '0');
        if (n == 0) return false;
        // Scales a short fraction to nanoseconds: ".5" is read as 5 and multiplied by ten eight
        // times to 500000000. Digits after the ninth are read but dropped.
        for (; n < 9; ++n) ns *= 10;
    }
    std::int64_t offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
        int oh, om;
        if (!Digits(s, i + 1, 2, &oh) || !Digits(s, i + 4, 2, &om)) return false;
        // The offset is later subtracted to reach UTC: 10:30:00+02:00 gives 08:30:00.
        offset = (s[i] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
        i += 6;
    } else {
        return false;
    }
    if (i != s.size()) return false;
    *seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se -
               offset;
    *nanoseconds = ns;
    return true;
}

bool IsUtf8(std::string_view bytes) {
    // Plain ASCII is settled here; the first byte above 0x7F hands the whole text to Qt's check.
    // Empty text is valid.
    for (unsigned char c : bytes)
        if (c >= 0x80) return QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
    return true;
}

void AppendJsonString(QByteArray& out, std::string_view s) {
    if (!IsUtf8(s)) {
        const QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        AppendJsonString(out, QStringView(text));
        return;
    }
    static const char Hex[] = "0123456789abcdef";
    out.append('"');
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes of 0x80 and above stay in the run, so characters of several bytes are copied
        // unchanged.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + plain, static_cast<qsizetype>(i - plain));
        plain = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.append(Hex[c >> 4]);
            out.append(Hex[c & 15]);
        }
    }
    out.append(s.data() + plain, static_cast<qsizetype>(s.size() - plain));
    out.append('"');
}

void AppendJsonString(QByteArray& out, QStringView text) {
    // Straight into `out`; the rare text that needs an escape or holds a lone surrogate is
    // taken out again and written the slow way.
    const qsizetype start = out.size();
    // One UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair four for its two
    // units; the 2 is for the quotes.
    out.resize(start + 3 * text.size() + 2);
    char* p = out.data() + start;
    *p++ = '"';
    // Stateless makes a high surrogate at the very end an error at once, instead of being held
    // back for a next call.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = encoder.appendToBuffer(p, text);
    bool plain = !encoder.hasError();
    for (const char* c = p; plain && c < end; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == '"' || *c == '\\') plain = false;
    if (plain) {
        *end++ = '"';
        out.truncate(end - out.constData());
        return;
    }
    // Takes back the opening quote and the encoded text, as the other overload writes the whole
    // string again.
    out.truncate(start);
    const QByteArray utf8 = text.toUtf8();
    AppendJsonString(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The key is written without escaping, so it must not need any. For key "path" and the bytes 61 FF
// the second member is "path_base64":"Yf8=".
void AppendJsonPath(QByteArray& out, std::string_view key, std::string_view bytes) {
    out.append('"').append(key.data(), static_cast<qsizetype>(key.size())).append("\":");
    AppendJsonString(out, bytes);
    if (IsUtf8(bytes)) return;
    out.append(",\"").append(key.data(), static_cast<qsizetype>(key.size())).append("_base64\":\"");
    out.append(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64());
    out.append('"');
}

void AppendCsvField(QByteArray& out, std::string_view s) {
    // A spreadsheet takes a cell that starts with one of these for a formula ("=1+2.csv"
    // would be computed, "=HYPERLINK(...)" followed): the apostrophe makes it text and is not
    // shown.
    const bool formula = !s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos;
    if (!formula && s.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(s.data(), static_cast<qsizetype>(s.size()));
        return;
    }
    const bool quoted = s.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out.append('"');
    // The apostrophe goes inside the quotes, so that it is the first character of the cell: =a,b
    // is written as "'=a,b".
    if (formula) out.append('\'');
    for (char c : s) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    if (quoted) out.append('"');
}

void AppendCsvPath(QByteArray& out, std::string_view bytes) {
    if (IsUtf8(bytes)) {
        AppendCsvField(out, bytes);
        return;
    }
    const QByteArray shown = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    AppendCsvField(out, std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
}

void AppendCsvPathBytes(QByteArray& out, std::string_view bytes) {
    if (IsUtf8(bytes)) return;
    const QByteArray base64 = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    // Base64 can begin with a plus sign, as it does for a first byte of 0xFB, so this cell goes
    // through the formula check too and may get an apostrophe.
    AppendCsvField(out, std::string_view(base64.constData(), static_cast<std::size_t>(base64.size())));
}

}  // namespace snapshot
