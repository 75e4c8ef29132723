#pragma once
#include <QString>
#include <string_view>

// Text shown for raw name bytes: UTF-8 decoded, with every byte that is not part of a valid
// sequence and every control character (below U+0020, U+007F to U+009F) shown as U+FFFD, so that
// an index line never holds a line break or a terminal escape.
QString DisplayName(std::string_view bytes);
// Appends the display text of `bytes` to `out`.
void AppendDisplayName(QString& out, std::string_view bytes);
