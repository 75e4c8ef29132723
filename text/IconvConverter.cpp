/*
 * Wraps one iconv descriptor, which keeps its shift state between calls: convert() stops at the
 * first sequence it cannot take, the caller steps over it and calls again, and finish() closes the
 * output.
 */
#include "IconvConverter.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>

const char* const IconvConverter::Utf16Host = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

namespace {
const iconv_t None = reinterpret_cast<iconv_t>(-1);
}

IconvConverter::IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

IconvConverter::~IconvConverter() {
    if (cd_ != None) iconv_close(cd_);
}

bool IconvConverter::valid() const { return cd_ != None; }

int IconvConverter::convert(const char*& in, std::size_t& inLeft, QByteArray& out, std::size_t roomPerByte) {
    qsizetype used = out.size();
    // For example, 10 bytes at 2 per byte get 36 bytes of room.
    out.resize(used + static_cast<qsizetype>(inLeft * roomPerByte) + 16);
    int result = 0;
    while (inLeft > 0) {
        char* o = out.data() + used;
        std::size_t outLeft = static_cast<std::size_t>(out.size() - used);
        char* from = const_cast<char*>(in);
        const std::size_t rc = iconv(cd_, &from, &inLeft, &o, &outLeft);
        in = from;
        // Kept as an offset because the resize below may move the buffer and leave o dangling.
        used = o - out.data();
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() + std::max<qsizetype>(64, static_cast<qsizetype>(inLeft) * 2));
            continue;
        }
        result = errno;
        break;
    }
    out.resize(used);
    return result;
}

void IconvConverter::finish(QByteArray& out) {
    char buf[32];
    char* o = buf;
    std::size_t left = sizeof buf;
    // With an output buffer iconv writes the return sequence; reset() passes none, so nothing is
    // written.
    iconv(cd_, nullptr, nullptr, &o, &left);
    out.append(buf, o - buf);
}

void IconvConverter::reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
