/*
 * Sends a failure text to standard error, or into the innermost living ErrorCapture of the calling
 * thread. Captures form a stack through outer_, so they must be destroyed on their own thread, in
 * reverse order of creation.
 */
#include "ErrorPrinter.h"
#include "ShownPath.h"

namespace {
thread_local ErrorCapture* capture = nullptr;
}

ErrorCapture::ErrorCapture() : outer_(capture) { capture = this; }

ErrorCapture::~ErrorCapture() { capture = outer_; }

QString AboutPath(std::string_view path, const QString& text) {
    if (path.empty()) return text;
    return QStringLiteral("%1: %2").arg(ShownPath(path), text);
}

void PrintText(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void PrintError(const QString& text) {
    if (capture) {
        capture->texts_ << text;
        return;
    }
    PrintText(stderr, QStringLiteral("vellomar-cli: %1\n").arg(text));
}
