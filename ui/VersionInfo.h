#pragma once
#include <QString>
#include <optional>

// Linux programs carry no version resource. The build stamps the project's four-part
// version into an ELF note instead: section ".note.vellomar.version", owner "Vellomar",
// type VersionNoteType, descriptor four 32-bit numbers in the file's byte order.
inline constexpr char VersionNoteSection[] = ".note.vellomar.version";
inline constexpr char VersionNoteOwner[] = "Vellomar";
inline constexpr unsigned VersionNoteType = 1;

// The version stamped into the ELF file at `path`, as "a.b.c.d"; nullopt when the file
// cannot be read, is not ELF, or holds no such note.
std::optional<QString> ReadVersionNote(const QString& path);

// The running program's version, from /proc/self/exe; "0.0.0.0" when it has none.
QString GetVersionText();
