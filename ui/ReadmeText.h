#pragma once
#include <QByteArray>
#include <QString>

// The text of a version-notes file: decoded by its byte-order mark (UTF-8, UTF-16 LE or
// BE, the mark removed), otherwise in `localeCharset` (an iconv name, "UTF-8", "GB18030"
// ...); bytes the charset cannot decode become U+FFFD. Line ends (CR LF, LF, CR) become
// "\n" and one final line end is dropped, so the text has exactly the file's lines.
QString DecodeReadme(const QByteArray& bytes, const QByteArray& localeCharset);

// The locale's character set (LC_CTYPE), as the program was started with.
QByteArray LocaleCharset();

// All bytes of the file at `path`. Throws AppError "Cannot open file "<path>". <reason>"
// when it cannot be opened, and a read error with its reason.
QByteArray ReadWholeFile(const QString& path);
