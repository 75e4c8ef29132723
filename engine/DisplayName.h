#pragma once
#include <QString>
#include <string_view>

// Text shown for raw name bytes: UTF-8 decoded, with every byte that is not part of a valid
// sequence, every control character (below U+0020, U+007F to U+009F), the line and paragraph
// separators (U+2028, U+2029) and the bidirectional embeddings, overrides and isolates (U+202A
// to U+202E, U+2066 to U+2069) shown as U+FFFD, so that an index line never holds a line break
// or a terminal escape, and a name is shown in the order of its characters without turning
// round the rest of its line.
QString DisplayName(std::string_view bytes);
// Appends the display text of `bytes` to `out`.
void AppendDisplayName(QString& out, std::string_view bytes);
// True when the display text of `bytes` is `bytes` itself read as UTF-8 (valid UTF-8, nothing
// shown as U+FFFD): most names, which then need no decoding to be stored or shown.
bool ShownAsItsBytes(std::string_view bytes);
