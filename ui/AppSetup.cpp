#include "AppSetup.h"

#include <QApplication>
#include <QFont>

QString ApplicationTitle() { return QStringLiteral("Vellomar"); }

void ConfigureApplication(QApplication& app) {
    // Only the application name: a display name would be appended to every window caption.
    app.setApplicationName(ApplicationTitle());
    const QStringList cjkSerif{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), cjkSerif);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), cjkSerif);
}
