#include "ExcludeFile.h"
#include "AppError.h"
#include "InputFile.h"

#include <QFile>

QByteArray ReadExcludeFile(const QString& name, const std::function<bool()>& stopped) {
    InputFile in(QFile::encodeName(name), stopped);
    QByteArray text;
    constexpr qsizetype Piece = 64 * 1024;
    for (;;) {
        const qsizetype at = text.size();
        text.resize(at + Piece);
        const std::size_t n = in.read(text.data() + at, Piece);
        text.resize(at + static_cast<qsizetype>(n));
        if (n == 0) return text;
        if (text.size() > MaxExcludeFileBytes)
            throw AppError(QStringLiteral("%1: the exclude file is larger than 4 MiB").arg(in.name()));
    }
}
