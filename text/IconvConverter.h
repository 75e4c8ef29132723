#pragma once
#include <QByteArray>

#include <cstddef>
#include <iconv.h>

// One iconv conversion, for the character sets other than UTF-8. Qt's converters know these
// sets only through ICU, whose tables differ from the C library's (GBK and GB18030 map some
// characters to other bytes, or at all), and the locale names them as the C library does.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // False when the system knows no such conversion.
    bool valid() const;

    // Converts from `in` onto the end of `out`, which grows as needed, until the input ends
    // (0) or the set cannot go on (EILSEQ: a sequence it cannot convert; EINVAL: one cut off
    // at the end); `in` and `inLeft` then point at it. `roomPerByte` is the output a byte of
    // input is first given room for.
    int convert(const char*& in, std::size_t& inLeft, QByteArray& out, std::size_t roomPerByte);
    // Appends what a stateful set needs to return to its initial state.
    void finish(QByteArray& out);
    // Back to the initial state, dropping what a failed sequence left.
    void reset();

    // UTF-16 in this machine's byte order, so that the bytes can be read as char16_t.
    static const char* const Utf16Host;

private:
    iconv_t cd_;
};
