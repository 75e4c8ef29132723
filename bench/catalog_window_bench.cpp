// The catalog window driven as a user drives it (offscreen): opened on a catalog, a search
// typed, the results scrolled to their end a few pages, two scans compared. Prints how long
// each took to show and the window's memory. bench/catalog_window.sh runs it beside
// vellomar-cli on the same catalog.
//
// usage: catalog_window_bench CATALOG QUERY SCAN_A SCAN_B [PAGES]
#include "CatalogWindow.h"
#include "DialogService.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// A box would wait for a click nobody gives; each is reported and ends the benchmark.
class NoDialogs : public DialogService {
public:
    std::optional<QString> chooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const SaveDialogSettings&) override { return std::nullopt; }
    void showMessageBox(QWidget*, const QString&, const QString& text, MessageIcon) override {
        std::fprintf(stderr, "catalog_window_bench: the window says: %s\n", qPrintable(text));
        std::exit(1);
    }
    bool confirm(QWidget*, const QString&, const QString&, const QString&) override { return false; }
    int execModal(QDialog&) override { return 0; }
};

class NoDesktop : public DesktopService {
public:
    bool open(const QString&) override { return false; }
    bool showInFolder(const QString&) override { return false; }
    void copyPath(const QString&) override {}
};

// VmRSS or VmHWM of this process, in MB.
long Memory(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

template <typename Signal>
bool Wait(CatalogWindow* w, Signal signal, const std::function<void()>& start, int ms = 600000) {
    QSignalSpy spy(w, signal);
    start();
    return !spy.isEmpty() || spy.wait(ms);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: catalog_window_bench CATALOG QUERY SCAN_A SCAN_B [PAGES]\n");
        return 2;
    }
    const QString catalog = QString::fromLocal8Bit(argv[1]);
    const QString query = QString::fromLocal8Bit(argv[2]);
    const qint64 a = QByteArray(argv[3]).toLongLong(), b = QByteArray(argv[4]).toLongLong();
    const int pages = argc > 5 ? QByteArray(argv[5]).toInt() : 5;

    QElapsedTimer clock;
    clock.start();
    auto* window = new CatalogWindow(catalog, std::make_shared<NoDialogs>(), std::make_shared<NoDesktop>(), {});
    QSignalSpy shown(window, &CatalogWindow::contentsShown);
    window->resize(1180, 700);
    window->show();
    if (shown.isEmpty() && !shown.wait(600000)) return 1;
    const double openS = clock.nsecsElapsed() / 1e9;

    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    auto* view = window->findChild<QTableView*>(QStringLiteral("resultView"));
    clock.restart();
    // The text as typed at once; the window's own pause after the last key is part of the figure.
    if (!Wait(window, &CatalogWindow::resultsShown, [&] { edit->setText(query); })) return 1;
    const double firstS = clock.nsecsElapsed() / 1e9;
    app.processEvents();
    const long rssShown = Memory("VmRSS:");

    // Scrolled to the end, page after page: each time the view asks for more rows.
    clock.restart();
    int rows = view->model()->rowCount();
    for (int i = 0; i < pages; ++i) {
        QSignalSpy more(view->model(), &QAbstractItemModel::rowsInserted);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        if (more.isEmpty() && !more.wait(60000)) break;
        app.processEvents();
        rows = view->model()->rowCount();
    }
    const double scrollS = clock.nsecsElapsed() / 1e9;

    // The two scans, selected in the tree as a user would with Ctrl, then compared.
    auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("volumeTree"));
    tree->expandAll();
    tree->clearSelection();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const qint64 scan = (*it)->data(0, Qt::UserRole + 1).toLongLong();
        if (scan == a || scan == b) (*it)->setSelected(true);
    }
    clock.restart();
    auto* compare = window->findChild<QToolButton*>(QStringLiteral("compareButton"));
    if (!Wait(window, &CatalogWindow::comparisonShown, [&] { compare->click(); })) return 1;
    const double compareS = clock.nsecsElapsed() / 1e9;
    app.processEvents();
    const long rssCompared = Memory("VmRSS:");
    std::printf(
        "window: open %.3f s; search \"%s\" first rows %.3f s, RSS %ld MB; %d pages scrolled to %d rows in %.3f s;"
        " compare %lld-%lld shown (changes and totals) %.3f s, RSS %ld MB; peak %ld MB\n",
        openS, qPrintable(query), firstS, rssShown, pages, rows, scrollS, static_cast<long long>(a),
        static_cast<long long>(b), compareS, rssCompared, Memory("VmHWM:"));
    std::printf(
        "WINDOW open_s=%.3f first_s=%.3f rss_shown_mb=%ld rows=%d scroll_s=%.3f compare_s=%.3f rss_compared_mb=%ld "
        "peak_mb=%ld\n",
        openS, firstS, rssShown, rows, scrollS, compareS, rssCompared, Memory("VmHWM:"));
    delete window;
    return 0;
}
