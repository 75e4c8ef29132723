// Long use of one window: many runs and saves must hold no more memory than the last run's
// lists need, and leave no file open.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Lets the window paint and drops what was left for later deletion, as the event loop would
// between two clicks.
void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(LongUse, FiftyRunsAndSavesInOneWindow) {
    constexpr int Runs = 50;
    FixtureTree tree;
    FillTree(tree, 40, 100);
    FixtureTree out;
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow f(dialogs);
    f.show();
    Settle();
    Ctl(f).rootEdit->setText(tree.rootText());
    Ctl(f).outputEdit->setText(out.rootText() + "/index.txt");
    Settle();

    const std::vector<std::string> fdsBefore = OpenDescriptors();
    // Objects that stay reachable (a child left on the window, a widget never deleted) are no
    // leak to a leak checker, but pile up all the same.
    const qsizetype objectsBefore = f.findChildren<QObject*>().size();
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    const long before = ResidentKiB();
    std::vector<long> rss(Runs + 1, 0), heap(Runs + 1, 0);
    for (int run = 1; run <= Runs; ++run) {
        f.startIndexing();
        f.waitUntilIdle();
        ASSERT_EQ(f.statusText(), QString("索引完毕")) << "run " << run;
        // Text and page in turn; the page takes the keys' place.
        const bool page = run % 2 == 0;
        Ctl(f).outputKindGroup->setItemIndex(page ? 1 : 0);
        f.saveIndex();
        f.waitUntilIdle();
        ASSERT_EQ(f.statusText(), QString(page ? "Html索引文件保存成功" : "Txt索引文件保存成功")) << "run " << run;
        // What a user does between runs: look at a line, so its hint is set.
        Ctl(f).resultList->setCurrentIndex(Ctl(f).resultList->model()->index(run * 37 % f.indexLines().count(), 0));
        Settle();
        rss[run] = ResidentKiB();
        heap[run] = HeapInUseKiB();
    }
    ASSERT_TRUE(dialogs->boxes.empty());
    ASSERT_EQ(f.indexLines().count(), 1 + 41 + 4000);  // summary, a header per folder (the root too), the files
    ASSERT_TRUE(QFile::exists(out.rootText() + "/index.Txt"));
    ASSERT_TRUE(QFile::exists(out.rootText() + "/index.htm"));

    const long lists = static_cast<long>((f.indexLines().memoryUsed() + f.indexKeys().memoryUsed()) / 1024);
    std::cout << "resident KiB: before " << before << ", after run 1 " << rss[1] << ", 10 " << rss[10] << ", 25 "
              << rss[25] << ", 50 " << rss[50] << "; heap in use after run 26 " << heap[26] << ", 50 " << heap[50]
              << "; lists " << lists << " KiB; descriptors " << fdsBefore.size() << " before, "
              << OpenDescriptors().size() << " after\n";
    RecordProperty("rss_kib_before", static_cast<int>(before));
    RecordProperty("rss_kib_run_1", static_cast<int>(rss[1]));
    RecordProperty("rss_kib_run_25", static_cast<int>(rss[25]));
    RecordProperty("rss_kib_run_50", static_cast<int>(rss[50]));
    RecordProperty("lists_kib", static_cast<int>(lists));
    RecordProperty("descriptors", static_cast<int>(fdsBefore.size()));

    // Fifty runs of the same tree hold what one run holds: its lists, plus heap that the first
    // runs warm up (Qt's caches, the allocator's per-size caches and fragments). Runs and saves
    // work on a thread of their own, whose allocations come from a heap of the allocator's own
    // (a glibc arena) that warms up too: 3.3-4.2 MiB in all here after fifty runs, of which
    // 1.5-2 MiB is that second heap; valgrind finds nothing lost.
    // Over the second half the resident size moves by -0.2 to +0.85 MiB, more on a busy
    // machine: it follows how freed memory lies in the two heaps, which depends on timing. So
    // the leak check is the heap in use, which moved by 3-12 KiB over the second half here: a
    // leak of 5 KiB a run adds 125 KiB there, one run's lists kept each time 1.9 MiB a run. The
    // resident size only has to stay clear of growth outside the heap.
    // The halves are compared at runs that ended with the same form of save: after a page the
    // keys list holds the page, which weighs more than the keys.
    const int mid = (Runs / 2) % 2 == Runs % 2 ? Runs / 2 : Runs / 2 + 1;
    constexpr long WarmUpKiB = 4608;
    constexpr long SecondHalfHeapKiB = 128;
    constexpr long SecondHalfResidentKiB = 2048;
    EXPECT_LE(rss[Runs] - before, lists + WarmUpKiB)
        << "before: " << before << " KiB, after run " << Runs << ": " << rss[Runs] << " KiB, lists " << lists << " KiB";
    EXPECT_LE(heap[Runs] - heap[mid], SecondHalfHeapKiB) << "heap in use after run " << mid << ": " << heap[mid]
                                                         << " KiB, after run " << Runs << ": " << heap[Runs] << " KiB";
    EXPECT_LE(rss[Runs] - rss[mid], SecondHalfResidentKiB)
        << "after run " << mid << ": " << rss[mid] << " KiB, after run " << Runs << ": " << rss[Runs] << " KiB";
    EXPECT_EQ(f.findChildren<QObject*>().size(), objectsBefore);
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
}
