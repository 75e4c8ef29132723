#include "ErrorPrinter.h"

void PrintText(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void PrintError(const QString& text) { PrintText(stderr, QStringLiteral("vellomar-cli: %1\n").arg(text)); }
