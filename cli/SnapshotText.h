#pragma once
#include "AttributeKind.h"

#include <QByteArray>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string_view>

// Pieces of text the snapshot, the table and the diff write and read.
namespace snapshot {

inline constexpr int FormatVersion = 2;

// The name of a kind in the snapshot, the table and --allow ("readonly", "notindexed", ...).
const char* KindName(AttributeKind kind);
std::optional<AttributeKind> KindFromName(std::string_view name);

void AppendUnsigned(QByteArray& out, std::uint64_t n);
// A time as RFC 3339 in UTC with nine fraction digits: "2024-05-01T08:30:00.123456789Z".
void AppendTime(QByteArray& out, std::int64_t seconds, std::uint32_t nanoseconds);
// Reads what AppendTime writes (also fewer fraction digits and a "+hh:mm" offset).
bool ParseTime(std::string_view text, std::int64_t* seconds, std::uint32_t* nanoseconds);

bool IsUtf8(std::string_view bytes);
// A JSON string of UTF-8 bytes ("\"", "\\" and controls escaped). Bytes that are not valid
// UTF-8 are written as U+FFFD.
void AppendJsonString(QByteArray& out, std::string_view utf8);
void AppendJsonString(QByteArray& out, QStringView text);
// `"key":"path"` and, when the name bytes are not valid UTF-8, `,"key_base64":"..."` with
// the exact bytes: the path then shows U+FFFD for each bad byte but is kept losslessly.
void AppendJsonPath(QByteArray& out, std::string_view key, std::string_view bytes);
// One CSV field, quoted when it holds a comma, a quote, CR or LF (quotes doubled). A field
// that starts with "=", "+", "-", "@", a tab or CR gets a leading apostrophe, so that a
// spreadsheet shows it as text and never runs it as a formula.
void AppendCsvField(QByteArray& out, std::string_view utf8);
// The table's two path cells: the path as text (a byte that is no UTF-8 as U+FFFD), and,
// only for such a path, its exact bytes in base64, so that rows differing only in those bytes
// can be told apart (empty for every UTF-8 path).
void AppendCsvPath(QByteArray& out, std::string_view bytes);
void AppendCsvPathBytes(QByteArray& out, std::string_view bytes);

}  // namespace snapshot
