#pragma once
#include <QByteArray>
#include <QStringView>

#include <iconv.h>

// Turns UTF-16 text into the bytes of one character set. A character the set cannot hold
// (or a lone surrogate) becomes "?": the text is never cut short and encoding never fails
// for it. UTF-8 goes through Qt's encoder, which is much faster than iconv on large text;
// every other set goes through iconv.
class CharsetEncoder {
public:
    // Throws AppError when the system knows no conversion to `charset`.
    explicit CharsetEncoder(const QByteArray& charset);
    ~CharsetEncoder();
    CharsetEncoder(const CharsetEncoder&) = delete;
    CharsetEncoder& operator=(const CharsetEncoder&) = delete;

    bool isUtf8() const { return utf8_; }
    // Appends the encoded `text` to `out`. Callers split text only between characters.
    void encode(QStringView text, QByteArray& out);
    // Appends what a stateful set needs to return to its initial state.
    void finish(QByteArray& out);

    static bool IsUtf8Name(const QByteArray& charset);

private:
    void encodeUtf8(QStringView text, QByteArray& out);
    void encodeIconv(QStringView text, QByteArray& out);
    // Returns whether a character was replaced by "?".
    bool encodeSlice(QStringView text, QByteArray& out);

    bool utf8_ = false;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    qsizetype slice_ = 4096;  // UTF-16 units handed to iconv at once
};
