// A run that meets a folder it cannot read, through the real window: the lines stay as the
// index has them, and the status line offers how many folders could not be read, with their
// list and reasons one click away.
#include "FixtureTree.h"
#include "MainWindow.h"
#include "UiTestSupport.h"
#include "UnreadableFoldersDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root reads every folder whatever its mode. While this lives, the calling thread, and every
// thread it starts (the run's), does without the two capabilities that allow it, as an
// ordinary account would; they come back at the end.
class WithoutReadOverride {
public:
    WithoutReadOverride() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutReadOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool failed() const { return ::geteuid() == 0 && !active_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

}  // namespace

TEST(UnreadableFolders, TheWindowCountsThemAndListsThemOnAClick) {
    FixtureTree tree;
    tree.file("Root/a.txt");
    tree.file("Root/Locked/hidden-from-us.txt");
    tree.file("Root/Open/b.txt");
    const std::string locked = tree.path("Root/Locked");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow form(dialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const FormControls c(form);
    auto* button = form.findChild<QToolButton*>(QStringLiteral("unreadableButton"));
    ASSERT_NE(button, nullptr);
    c.rootEdit->setText(tree.rootText() + "/Root");
    {
        WithoutReadOverride ordinary;
        ASSERT_FALSE(ordinary.failed()) << "cannot run as an ordinary account would";
        QTest::mouseClick(c.startButton, Qt::LeftButton);
        form.waitUntilIdle();
    }
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(form.statusText(), QString("索引完毕"));
    const QStringList lines = form.indexLines().toStringList();
    EXPECT_TRUE(lines.contains("1．[" + tree.rootText() + "/Root/Locked]下无文件") ||
                lines.contains("2．[" + tree.rootText() + "/Root/Locked]下无文件"))
        << lines.join('\n').toStdString();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QString("1个目录无法读取"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QString("1个目录无法读取"));

    QString listed;
    dialogs->onModal = [&](QDialog& d) { listed = dynamic_cast<UnreadableFoldersDialog&>(d).list->toPlainText(); };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(listed, tree.rootText() + "/Root/Locked：Permission denied");

    // A run over a tree it can read leaves nothing of the last run's count.
    c.rootEdit->setText(tree.rootText() + "/Root/Open");
    QTest::mouseClick(c.startButton, Qt::LeftButton);
    form.waitUntilIdle();
    EXPECT_FALSE(button->isVisible());
}
