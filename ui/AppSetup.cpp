#include "AppSetup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void InitUiResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(vellomar);
        return true;
    }();
    (void)done;
}

bool LoadQtTranslations(QCoreApplication& app, const QString& folder) {
    static const QString name = QStringLiteral("vellomarQtTranslations");
    if (auto* old = app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    auto* translator = new QTranslator(&app);
    translator->setObjectName(name);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        QLocale::setDefault(QLocale::system());
        return false;
    }
    // The choosers' dates, sizes and file types follow Qt's default locale, not its catalogue.
    // Nothing the program writes is formatted through it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return true;
}

QString ApplicationTitle() { return QStringLiteral("Vellomar"); }

void ConfigureApplication(QApplication& app) {
    // Only the application name: a display name would be appended to every window caption.
    app.setApplicationName(ApplicationTitle());
    // Lets the desktop match the windows to the installed vellomar.desktop and its icon.
    app.setDesktopFileName(QStringLiteral("vellomar"));
    InitUiResources();
    LoadQtTranslations(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    app.setWindowIcon(
        QIcon::fromTheme(QStringLiteral("vellomar"), QIcon(QStringLiteral(":/vellomar/ProgramIcon.gif"))));
    const QStringList cjkSerif{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), cjkSerif);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), cjkSerif);
}
