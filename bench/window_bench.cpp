// The window's run as a user makes it, offscreen: the real main window shown, the root typed
// into its root box, "开始索引" clicked, the event loop left to run until the status line says
// "索引完毕"; then the list is scrolled to its end and the program waits until the list has
// painted its last row. Prints one line of key=value figures:
//
//   window_bench ROOT [--timeout SECONDS]
//   RESULT run_s=... show_s=... rows=... rss_after_mb=... peak_mb=... last_visible=0|1
//
// run_s: from the click to the status "索引完毕"; show_s: from then until the last row was
// painted (-1 when it never was); rss_after_mb: the resident size once the list has shown it (VmRSS), peak_mb: the
// process's peak resident size (VmHWM). The window is only driven, never bypassed, so this
// measures whatever the window does for a run, however the engine behind it changes.
#include "AppSetup.h"
#include "DialogService.h"
#include "MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QString Done = QStringLiteral("索引完毕");

// A box would wait for a click nobody gives; each is reported and ends the benchmark.
class NoDialogs : public DialogService {
public:
    std::optional<QString> chooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const SaveDialogSettings&) override { return std::nullopt; }
    void showMessageBox(QWidget*, const QString&, const QString& text, MessageIcon) override {
        std::fprintf(stderr, "window_bench: the window says: %s\n", qPrintable(text));
        failed = true;
    }
    bool confirm(QWidget*, const QString&, const QString&, const QString&) override { return false; }
    int execModal(QDialog&) override { return 0; }
    bool failed = false;
};

// The one clock of the benchmark, started at the click.
QElapsedTimer g_clock;
double Seconds(qint64 ns) { return static_cast<double>(ns) / 1e9; }

// Paints rows as the list's own delegate does and notes when the row it waits for is painted.
class LastRowWatch : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (row >= 0 && index.row() == row && paintedAt < 0) paintedAt = g_clock.nsecsElapsed();
    }
    int row = -1;
    mutable qint64 paintedAt = -1;
};

// The real window; it only notes when its status line turns to "索引完毕" and at that moment
// asks the list for its end, as a user pressing Ctrl+End would.
class TimedForm : public MainWindow {
public:
    explicit TimedForm(std::shared_ptr<DialogService> dialogs) : MainWindow(std::move(dialogs)) {
        connect(this, &MainWindow::statusShown, this, [this](const QString& text) {
            if (text != Done || doneAt >= 0 || !watch) return;
            doneAt = g_clock.nsecsElapsed();
            auto* list = findChild<QListView*>(QStringLiteral("resultList"));
            watch->row = list->model()->rowCount() - 1;
            list->scrollToBottom();
        });
    }
    LastRowWatch* watch = nullptr;
    qint64 doneAt = -1;
};

// A field of /proc/self/status in MB ("VmRSS", "VmHWM"); -1 when it cannot be read.
double StatusMb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

template <typename W>
W* Control(const MainWindow& form, const char* name) {
    W* w = form.findChild<W*>(QLatin1String(name));
    if (!w) {
        std::fprintf(stderr, "window_bench: the window has no control %s\n", name);
        std::exit(1);
    }
    return w;
}

int Usage() {
    std::fprintf(stderr, "usage: window_bench ROOT [--timeout SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As the program starts: the locale's character set is the one of its files.
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    ConfigureApplication(app);
    const QStringList args = app.arguments();
    QString root;
    double timeout = 3600;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--timeout") && i + 1 < args.size()) {
            bool ok = false;
            timeout = args[++i].toDouble(&ok);
            if (!ok || timeout <= 0) return Usage();
        } else if (args[i].startsWith(QLatin1String("--")) || !root.isEmpty()) {
            return Usage();
        } else {
            root = args[i];
        }
    }
    if (root.isEmpty()) return Usage();

    auto dialogs = std::make_shared<NoDialogs>();
    TimedForm form(dialogs);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "window_bench: the window was never shown\n");
        return 1;
    }
    auto* edit = Control<QLineEdit>(form, "rootEdit");
    auto* start = Control<QAbstractButton>(form, "startButton");
    auto* list = Control<QListView>(form, "resultList");

    // Typed as a user types it: the old text selected and deleted, then one key a character
    // (Chinese ones too, which keyClicks cannot send).
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : root) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    if (edit->text() != root) {
        std::fprintf(stderr, "window_bench: the root box reads \"%s\" after typing\n", qPrintable(edit->text()));
        return 1;
    }
    // Painting the list settles before the clock starts.
    QApplication::processEvents();

    auto* watch = new LastRowWatch(list);
    list->setItemDelegate(watch);
    form.watch = watch;
    bool ended = false;
    bool timedOut = false;
    QObject::connect(&form, &MainWindow::taskEnded, [&] {
        ended = true;
        // A list that never paints its last row must not hold the benchmark for the whole timeout.
        QTimer::singleShot(30000, [&] { timedOut = true; });
    });
    QTimer::singleShot(static_cast<int>(timeout * 1000), [&] { timedOut = true; });

    g_clock.start();
    QTest::mouseClick(start, Qt::LeftButton);
    // Both the run's end and the painting arrive as events: nothing here spins or polls.
    while (!(ended && watch->paintedAt >= 0) && !timedOut && !dialogs->failed && !(ended && form.doneAt < 0))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    if (dialogs->failed) return 1;
    if (form.doneAt < 0) {
        std::fprintf(stderr, "window_bench: the run ended with the status \"%s\"%s\n", qPrintable(form.statusText()),
                     timedOut ? " (timed out)" : "");
        return 1;
    }
    const int rows = list->model()->rowCount();
    const QModelIndex last = list->model()->index(rows - 1, 0);
    const bool visible = watch->paintedAt >= 0 && list->viewport()->rect().intersects(list->visualRect(last));
    const double rss = StatusMb("VmRSS");
    const double peak = StatusMb("VmHWM");
    const double show = watch->paintedAt >= 0 ? Seconds(watch->paintedAt - form.doneAt) : -1;
    std::printf("RESULT run_s=%.3f show_s=%.3f rows=%d rss_after_mb=%.1f peak_mb=%.1f last_visible=%d\n",
                Seconds(form.doneAt), show, rows, rss, peak, visible ? 1 : 0);
    // A row not shown is a figure like any other, not a failure of the benchmark.
    return 0;
}
