#include "OfficeHelperPath.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString HelperName = QStringLiteral("vellomar-office");

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
}  // namespace

QString OfficeHelperPath(const QString& programDir) {
    // The install folders' distance from the program's folder, fixed by the build.
    const QString installed =
        QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(VELLOMAR_HELPER_DIR_FROM_BINDIR) +
                        QLatin1Char('/') + HelperName);
    if (isExecutableFile(installed)) return installed;
    return QDir(programDir).filePath(HelperName);
}
