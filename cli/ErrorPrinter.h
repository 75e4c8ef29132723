#pragma once
#include <QString>
#include <QStringList>
#include <cstdio>

// The one way vellomar-cli reports a failure: "vellomar-cli: TEXT" and a line end on standard
// error, in the locale's encoding.
void PrintError(const QString& text);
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
