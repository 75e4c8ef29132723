#pragma once
#include <QByteArray>
#include <QString>

// The text of one of the program's text files: decoded by its byte-order mark (UTF-8, UTF-16
// LE or BE; the mark removed), otherwise in `charset` (OutputCharset() for the program's own
// files). Bytes the set cannot decode become U+FFFD, and a set the system does not know reads
// as Latin-1. `cut` says the bytes are the start of a longer file: a character the cut split
// is left out rather than shown as U+FFFD.
QString DecodeText(const QByteArray& bytes, const QByteArray& charset, bool cut = false);
