// How long the window takes to show a big index: from the moment the run hands its lines to
// the window until the list has painted its last line, offscreen. Also times the whole run
// through the window (with its live status updates) for comparison with vellomar_bench.
//
//   list_show ROOT        prints: RESULT run_s=... show_s=... rows=...
#include "IndexBuilder.h"
#include "TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <cstdio>
#include <cstdlib>

namespace {

class TimedForm : public TForm1 {
public:
    double showSeconds = 0;
    void appendLines(const IndexList& lines) override {
        QElapsedTimer clock;
        clock.start();
        TForm1::appendLines(lines);
        auto* list = findChild<QListView*>(QStringLiteral("ListBox1"));
        list->scrollToBottom();
        list->viewport()->repaint();
        QApplication::processEvents();
        showSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_show ROOT\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TimedForm form;
    form.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    BuildIndex(QString::fromLocal8Bit(argv[1]), form.readIndexOptions(), form, form.IndexLines, form.IndexKeys);
    const double run = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    auto* list = form.findChild<QListView*>(QStringLiteral("ListBox1"));
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    const bool visible = list->viewport()->rect().intersects(list->visualRect(last));
    std::printf("RESULT run_s=%.3f show_s=%.3f rows=%d last_visible=%d\n", run, form.showSeconds,
                list->model()->rowCount(), visible ? 1 : 0);
    return visible ? 0 : 1;
}
