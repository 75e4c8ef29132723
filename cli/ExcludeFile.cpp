/*
 * Reads a whole file in 64 KiB pieces, straight into the end of the growing result.
 */
#include "ExcludeFile.h"
#include "AppError.h"
#include "InputFile.h"

#include <QFile>

QByteArray ReadExcludeFile(const QString& name, const std::function<bool()>& stopped) {
    InputFile in(QFile::encodeName(name), stopped, QStringLiteral("cannot read the exclude file \"%1\""));
    QByteArray text;
    constexpr qsizetype Piece = 64 * 1024;
    for (;;) {
        const qsizetype at = text.size();
        text.resize(at + Piece);
        const std::size_t n = in.read(text.data() + at, Piece);
        // Cuts off the unfilled tail, as a pipe may give 100 bytes of the 65536 asked for.
        text.resize(at + static_cast<qsizetype>(n));
        if (n == 0) return text;
        if (text.size() > MaxExcludeFileBytes)
            throw AppError(QStringLiteral("the exclude file \"%1\" is larger than 4 MiB").arg(in.name()));
    }
}
