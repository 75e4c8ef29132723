#pragma once
#include <QString>
#include <QStringList>
#include <cstdio>
#include <string_view>

// The one way vellomar-cli reports a failure: "vellomar-cli: TEXT" and a line end on standard
// error, in the locale's encoding.
void PrintError(const QString& text);
// A failure's text with the path it is about in front ("PATH: TEXT"), the text alone when it
// names none; the path's bytes that are no UTF-8 shown as \xFF.
QString AboutPath(std::string_view path, const QString& text);
// `text` as it is, in the locale's encoding (help and usage texts).
void PrintText(std::FILE* stream, const QString& text);

// While one lives, PrintError on its thread keeps the texts here instead of printing them: the
// window runs the command line's writers and shows their failures in its own boxes.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    const QStringList& texts() const { return texts_; }

private:
    friend void PrintError(const QString& text);
    QStringList texts_;
    ErrorCapture* outer_;
};
