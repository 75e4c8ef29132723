/*
 * Sends the same press and release to a button of a shown window twice, once while a
 * RunInputBlocker lives and once after it is gone, and compares the click counts.
 */
#include "RunInputBlocker.h"
#include "TForm1.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <gtest/gtest.h>

// A long run keeps the window painting and shows counts, but clicks made meanwhile are
// dropped: they must not fire once the run returns.
TEST(RunResponsiveness, ProgressShowsCountsAndInputIsDropped) {
    auto dialogs = std::make_shared<FakeDialogs>();
    TForm1 form{dialogs};
    form.show();
    int clicks = 0;
    QObject::connect(form.BitBtn4, &QToolButton::clicked, [&] { ++clicks; });
    {
        RunInputBlocker blocker;
        const QPointF at(5, 5);
        // postEvent only queues the event and takes ownership of it, so it must be on the heap and
        // is not deleted here.
        QApplication::postEvent(form.BitBtn4, new QMouseEvent(QEvent::MouseButtonPress, at, form.BitBtn4->mapToGlobal(at),
                                                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QApplication::postEvent(form.BitBtn4, new QMouseEvent(QEvent::MouseButtonRelease, at, form.BitBtn4->mapToGlobal(at),
                                                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        form.progress(12, 3456);
        EXPECT_EQ(form.statusText(), QString("正在索引：已访问12个目录，已收录3456个文件"));
    }
    // Delivers whatever is still queued now that the blocker is gone, so a click that was merely
    // postponed would be counted too.
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(dialogs->modals, 0);

    // Without the blocker the same click reaches the button.
    const QPointF at(5, 5);
    QApplication::postEvent(form.BitBtn4, new QMouseEvent(QEvent::MouseButtonPress, at, form.BitBtn4->mapToGlobal(at),
                                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QApplication::postEvent(form.BitBtn4, new QMouseEvent(QEvent::MouseButtonRelease, at, form.BitBtn4->mapToGlobal(at),
                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QApplication::processEvents();
    // The count was not reset, so exactly 1 also shows that no click of the first round arrived
    // late.
    EXPECT_EQ(clicks, 1);
}
