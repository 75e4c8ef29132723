// Renders the main window after a run over a small tree, the About dialog, Qt's two choosers
// as the window opens them, and the catalog window (a search, a comparison), to PNG files. Run under the offscreen platform by tools/screenshot.sh; not part of
// the program.
#include "AppSetup.h"
#include "DialogService.h"
#include "QtDialogService.h"
#include "AboutDialog.h"
#include "CatalogWindow.h"
#include "MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <cstdio>

namespace {

// Answers nothing: the screenshots must never wait for a modal window.
class NoDialogs : public DialogService {
public:
    std::optional<QString> chooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const SaveDialogSettings&) override { return std::nullopt; }
    void showMessageBox(QWidget*, const QString& title, const QString& text, MessageIcon) override {
        std::fprintf(stderr, "screenshot: unexpected box %s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool confirm(QWidget*, const QString&, const QString&, const QString&) override { return false; }
    int execModal(QDialog&) override { return 0; }
};

void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("x\n");
}

// Runs `start`, then the event loop until `window` gives `signal` (at most 30 s).
template <typename Signal>
void RunUntil(CatalogWindow* window, Signal signal, const std::function<void()>& start = {}) {
    QEventLoop loop;
    bool came = false;
    const auto connection = QObject::connect(window, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (start) start();
    if (!came) loop.exec();
    QObject::disconnect(connection);
}

bool Save(QWidget& widget, const QString& path) {
    if (widget.grab().save(path, "PNG")) return true;
    std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
    return false;
}

// Runs `open`, which shows a modal dialog; grabs the dialog once it is up and closes it.
bool SaveModal(const std::function<void()>& open, const QString& path) {
    bool ok = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll.stop();
        // Two passes of the event loop let the list fill and the layout settle.
        QTimer::singleShot(200, modal, [&, modal] {
            ok = Save(*modal, path);
            modal->close();
        });
    });
    poll.start(10);
    open();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ConfigureApplication(app);
    // Absolute before the working folder moves into the tree.
    const QString outDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();

    QTemporaryDir tree;
    const QString root = tree.path() + QStringLiteral("/项目资料");
    for (const char* rel : {"说明.txt", "报告.doc", "readme.html", "图片/封面.png", "图片/目录图.jpg",
                            "文档/第一章.txt", "文档/第二章.txt", "文档/附录/参考文献.doc"})
        Touch(root + u'/' + QString::fromUtf8(rel));
    QDir::setCurrent(root);

    auto dialogs = std::make_shared<NoDialogs>();
    MainWindow form(dialogs);
    form.show();
    form.startIndexing();
    form.waitUntilIdle();
    auto* list = form.findChild<QListView*>(QStringLiteral("resultList"));
    list->setCurrentIndex(list->model()->index(2, 0));
    app.processEvents();
    bool ok = Save(form, outDir + QStringLiteral("/main-window.png"));

    AboutDialog about(form.rootFolder, *dialogs, &form);
    about.show();
    app.processEvents();
    ok = Save(about, outDir + QStringLiteral("/about-dialog.png")) && ok;
    about.close();

    // Qt's choosers through the window's own dialog service, as "改变" opens them.
    QtDialogService real;
    ok = SaveModal([&] { real.chooseFolder(&form, root); }, outDir + QStringLiteral("/folder-chooser.png")) && ok;
    SaveDialogSettings save = form.saveDialogSettings;
    save.initialDir = root;
    ok = SaveModal([&] { real.chooseSaveFile(&form, save); }, outDir + QStringLiteral("/save-chooser.png")) && ok;

    // The catalog window: the tree scanned twice with a change between, a search, the comparison.
    form.catalogFile = tree.path() + QStringLiteral("/catalog.sqlite");
    form.showCatalog();
    CatalogWindow* catalog = form.catalogWindow();
    catalog->resize(1180, 620);
    RunUntil(catalog, &CatalogWindow::contentsShown);
    // The catalog is read again after each piece of work: its tree is then up to date.
    auto click = [&](const char* name) {
        RunUntil(catalog, &CatalogWindow::contentsShown,
                 [&] { catalog->findChild<QToolButton*>(QLatin1String(name))->click(); });
    };
    click("scanRootButton");
    Touch(root + QStringLiteral("/文档/第三章.txt"));
    QFile::remove(root + QStringLiteral("/图片/目录图.jpg"));
    QFile::rename(root + QStringLiteral("/说明.txt"), root + QStringLiteral("/文档/说明.txt"));
    click("scanRootButton");
    auto* volumes = catalog->findChild<QTreeWidget*>(QStringLiteral("volumeTree"));
    volumes->expandAll();
    volumes->setCurrentItem(volumes->topLevelItem(0));
    auto* search = catalog->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    RunUntil(catalog, &CatalogWindow::resultsShown, [&] { search->setText(QStringLiteral("章")); });
    app.processEvents();
    ok = Save(*catalog, outDir + QStringLiteral("/catalog-search.png")) && ok;
    RunUntil(catalog, &CatalogWindow::comparisonShown,
             [&] { catalog->findChild<QToolButton*>(QStringLiteral("compareLatestButton"))->click(); });
    app.processEvents();
    ok = Save(*catalog, outDir + QStringLiteral("/catalog-compare.png")) && ok;
    return ok ? 0 : 1;
}
