#include "AppSetup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

void InitUiResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(vellomar);
        return true;
    }();
    (void)done;
}

QString ApplicationTitle() { return QStringLiteral("Vellomar"); }

void ConfigureApplication(QApplication& app) {
    // Only the application name: a display name would be appended to every window caption.
    app.setApplicationName(ApplicationTitle());
    // Lets the desktop match the windows to the installed vellomar.desktop and its icon.
    app.setDesktopFileName(QStringLiteral("vellomar"));
    InitUiResources();
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("vellomar"), QIcon(QStringLiteral(":/vellomar/ProgramIcon.gif"))));
    const QStringList cjkSerif{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), cjkSerif);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), cjkSerif);
}
