#pragma once
#include "IconvConverter.h"

#include <QByteArray>
#include <QStringView>

#include <memory>

// Turns UTF-16 text into the bytes of one character set, for the program's text files. A
// character the set cannot hold (or a lone surrogate) becomes "?": the text is never cut
// short and encoding never fails for it. UTF-8 goes through a loop of its own, much faster
// than iconv on large text; every other set goes through the C library's iconv (see
// IconvConverter.h for why not Qt's).
class CharsetEncoder {
public:
    // Throws AppError when the system knows no conversion to `charset`.
    explicit CharsetEncoder(const QByteArray& charset);

    bool isUtf8() const { return utf8_; }
    // Appends the encoded `text` to `out`. Callers split text only between characters.
    void encode(QStringView text, QByteArray& out);
    // Appends what a stateful set needs to return to its initial state.
    void finish(QByteArray& out);

private:
    void encodeUtf8(QStringView text, QByteArray& out);
    void encodeIconv(QStringView text, QByteArray& out);
    // Returns whether a character was replaced by "?".
    bool encodeSlice(QStringView text, QByteArray& out);

    bool utf8_ = false;
    std::unique_ptr<IconvConverter> iconv_;
    qsizetype slice_ = 4096;  // UTF-16 units handed to iconv at once
};
