#pragma once
#include <QString>
#include <cstdio>

// The one way vellomar-cli reports a failure: "vellomar-cli: TEXT" and a line end on standard
// error, in the locale's encoding.
void PrintError(const QString& text);
// `text` as it is, in the locale's encoding (help and usage texts).
void PrintText(std::FILE* stream, const QString& text);
