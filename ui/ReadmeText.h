#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The most of a Readme.txt the About box reads and shows.
inline constexpr qsizetype ReadmeLimit = 1024 * 1024;
// The last line shown under a Readme.txt cut at ReadmeLimit.
QString ReadmeCutNote();

// The text of a version-notes file, decoded as DecodeText() does (CharsetDecoder.h). Line
// ends (CR LF, LF, CR) become "\n" and one final line end is dropped, so the text has
// exactly the file's lines.
QString DecodeReadme(const QByteArray& bytes, const QByteArray& charset, bool cut = false);

// The first bytes of the file at `path`, and whether the file holds more.
struct FileHead {
    QByteArray bytes;
    bool cut = false;
};

// At most `limit` bytes of the file at `path` when it is a regular file (a link to one counts);
// nullopt when there is none: nothing of that name, or a folder, pipe, socket or device, which
// is never read and never waited on. Throws AppError "Cannot open file "<path>". <reason>" when
// a file is there but cannot be opened, and a read error with its reason.
std::optional<FileHead> ReadFileHead(const QString& path, qsizetype limit);

// What the About box shows for the Readme.txt at `path`: its text in the program's text
// character set (OutputCharset()), at most ReadmeLimit bytes of it, with ReadmeCutNote() as
// a last line when the file is longer; nullopt when there is no such regular file.
std::optional<QString> ReadmeNotes(const QString& path);
