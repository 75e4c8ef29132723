// Folders someone else made, used through the window: a trap under the output name, a
// Readme.txt that is no ordinary small file, names that look like markup or that reorder or
// break the line they are shown in. For each, what the user is shown, nothing changed outside
// the output file, no wait without end and no file left open.
#include "FaultSupport.h"
#include "FixtureTree.h"
#include "HostileFolders.h"
#include "ReadmeText.h"
#include "AboutDialog.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"
#include "LocaleScope.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int HangSeconds = 60;

// The About box's own notes, shown while no Readme.txt replaces them.
const QString InitialNotes = QString::fromUtf8(
    "1.0.0 能够索引的文件属性可以是只读、归档、正常和子\n"
    "目录，不能包含隐藏、系统、临时、连接档属性。输出为\n"
    "文本文件。\n");

std::string Bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// The window after a run over `root`, answering its dialogs from the test.
struct Window {
    explicit Window(const QString& root) : dialogs(std::make_shared<FakeDialogs>()), form(dialogs) {
        dialogs->folderAnswer = root;
        form.chooseRootFolder();
        form.startIndexing();
        form.waitUntilIdle();
        EXPECT_EQ(form.statusText(), QString("索引完毕"));
    }
    std::shared_ptr<FakeDialogs> dialogs;
    MainWindow form;
};

// Stands in for the system's stat(): once armed for a path, the name is handed to a named
// pipe right after stat() has looked at it, as another account could do at that moment.
std::atomic<bool> g_swapArmed{false};
std::atomic<bool> g_swapped{false};
char g_swapPath[4096];

}  // namespace

extern "C" int stat(const char* __restrict path, struct stat* __restrict buf) noexcept {
    using Real = int (*)(const char*, struct stat*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "stat"));
    const int rc = real(path, buf);
    if (g_swapArmed.load() && std::strcmp(path, g_swapPath) == 0 && g_swapArmed.exchange(false)) {
        ::unlink(g_swapPath);
        g_swapped = ::mkfifo(g_swapPath, 0644) == 0;
    }
    return rc;
}

// "索引文件.Txt -> ../../.bashrc" and its kind: "保存索引" with the window's own output name
// must put the index in the folder, in place of the link, and leave what it led to alone.
using Form = std::pair<int, const char*>;  // the output option's item and its extension

class LinkUnderTheOutputName : public testing::TestWithParam<std::tuple<Planted, Form>> {};

TEST_P(LinkUnderTheOutputName, IsReplacedByTheIndex) {
    const auto [planted, form] = GetParam();
    const auto [item, ext] = form;
    PlantedFolder folder(planted, ext);
    if (!folder.skipped.empty()) GTEST_SKIP() << folder.skipped;
    if (!folder.how.empty()) RecordProperty("how", folder.how);
    Window w(folder.root());
    MainWindow& f = w.form;
    ASSERT_EQ(Ctl(f).outputEdit->text(), folder.root() + QString("/索引文件.Txt"));  // the default output name
    Ctl(f).outputKindGroup->setItemIndex(item);

    // The same index saved where nothing is planted: what the output file must hold.
    const QString reference = QString::fromStdString(folder.scratch()) + "/reference";
    Ctl(f).outputEdit->setText(reference + ".txt");
    f.saveIndex();
    f.waitUntilIdle();
    const std::string expected = Bytes(reference + ext);
    ASSERT_NE(expected, "<missing>");
    QFile::remove(reference + ext);
    Ctl(f).outputEdit->setText(folder.root() + QString("/索引文件.Txt"));

    folder.arm();
    w.dialogs->boxes.clear();
    const std::vector<std::string> fds = OpenDescriptors();
    QElapsedTimer clock;
    clock.start();
    {
        HangGuard guard(std::string("saving over a ") + NameOf(planted), HangSeconds);
        f.saveIndex();
        f.waitUntilIdle();
    }

    EXPECT_TRUE(w.dialogs->boxes.empty()) << w.dialogs->boxes[0].text.toStdString();
    EXPECT_EQ(f.statusText(), item == 0 ? QString("Txt索引文件保存成功") : QString("Html索引文件保存成功"));
    EXPECT_EQ(folder.outputState(), "file: " + expected);
    EXPECT_EQ(folder.changes(), "");
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_LT(clock.elapsed(), 20000);
}

INSTANTIATE_TEST_SUITE_P(HostileFolders, LinkUnderTheOutputName,
                         testing::Combine(testing::ValuesIn(AllPlanted()),
                                          testing::Values(Form{0, ".Txt"}, Form{1, ".htm"})),
                         [](const auto& info) {
                             return CaseName(NameOf(std::get<0>(info.param))) +
                                    CaseName(std::get<1>(info.param).second);
                         });

// What the About box shows for a Readme.txt that is huge, endless, a pipe or a device, or in
// the locale's set without a mark: at most 1 MiB of it, a character cut by that limit left out,
// anything but a regular file ignored, and nothing that waits.
TEST(HostileFolders, ReadmeIsReadWithinBounds) {
    const QString cut = QString(u'\n') + ReadmeCutNote();
    // "ab" then a three-byte character: the 1 MiB mark falls inside one of them.
    const int hans = (ReadmeLimit - 2) / 3 + 10;
    // GBK: "a" then two-byte characters, so the mark falls after a first byte.
    const int gbkHans = (ReadmeLimit - 1) / 2 + 10;
    // UTF-16 with its mark, then four-byte pairs: the mark falls between the two halves.
    const int pairs = (ReadmeLimit - 2) / 4 + 10;
    struct Case {
        const char* name;
        const char* locale;
        std::function<void(FixtureTree&)> plant;
        QString shown;
        bool swapInPipe = false;
    };
    const Case cases[] = {
        {"a sparse file of 2 GiB", "C", [](FixtureTree& t) { t.sparse("Readme.txt", 2LL << 30); },
         QString(ReadmeLimit, QChar(0)) + cut},
        {"a link to /dev/zero", "C", [](FixtureTree& t) { t.link("Readme.txt", "/dev/zero"); }, InitialNotes},
        {"a named pipe", "C", [](FixtureTree& t) { t.fifo("Readme.txt"); }, InitialNotes},
        {"a named pipe swapped in after the look", "C", [](FixtureTree& t) { t.file("Readme.txt", "notes"); },
         InitialNotes, true},
        {"UTF-8 without a mark under the C locale", "C",
         [](FixtureTree& t) { t.file("Readme.txt", "版本 3.0\n说明：中文\n"); }, QString("版本 3.0\n说明：中文")},
        {"UTF-8 longer than 1 MiB", "C",
         [&](FixtureTree& t) {
             std::string s = "ab";
             for (int i = 0; i < hans; ++i) s += "中";
             t.file("Readme.txt", s);
         },
         "ab" + QString("中").repeated((ReadmeLimit - 2) / 3) + cut},
        {"GBK longer than 1 MiB", LocaleScope::GbkName,
         [&](FixtureTree& t) {
             std::string s = "a";
             for (int i = 0; i < gbkHans; ++i) s += "\xD6\xD0";
             t.file("Readme.txt", s);
         },
         "a" + QString("中").repeated((ReadmeLimit - 1) / 2) + cut},
        {"UTF-16 longer than 1 MiB", "C",
         [&](FixtureTree& t) {
             std::string s = "\xFF\xFE";
             for (int i = 0; i < pairs; ++i) s += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600
             t.file("Readme.txt", s);
         },
         QString("😀").repeated((ReadmeLimit - 2) / 4) + cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool gbk = std::strcmp(c.locale, LocaleScope::GbkName) == 0;
        if (gbk && LocaleScope::GbkLocPath().empty()) {
            ADD_FAILURE() << "localedef could not build zh_CN.GBK";
            continue;
        }
        LocaleScope locale(c.locale, gbk ? LocaleScope::GbkLocPath() : std::string());
        ASSERT_TRUE(locale.active());
        FixtureTree t;
        t.file("a.txt");
        Window w(t.rootText());
        c.plant(t);
        const std::string before = SnapshotOf(t.root());

        QString notes;
        w.dialogs->onModal = [&](QDialog& d) { notes = dynamic_cast<AboutDialog&>(d).notesEdit->toPlainText(); };
        const std::vector<std::string> fds = OpenDescriptors();
        if (c.swapInPipe) {
            std::strncpy(g_swapPath, (t.path("Readme.txt")).c_str(), sizeof g_swapPath - 1);
            g_swapped = false;
            g_swapArmed = true;
        }
        QElapsedTimer clock;
        clock.start();
        {
            HangGuard guard(std::string("the About box over ") + c.name, HangSeconds);
            w.form.showAbout();
        }
        g_swapArmed = false;
        if (c.swapInPipe) {
            ASSERT_TRUE(g_swapped) << "the stand-in for stat() was not reached";
        }

        EXPECT_EQ(w.dialogs->modals, 1);
        EXPECT_EQ(notes.size(), c.shown.size());
        EXPECT_TRUE(notes == c.shown) << "shown: " << notes.left(80).toStdString() << " ... "
                                      << notes.right(80).toStdString();
        EXPECT_TRUE(w.dialogs->boxes.empty()) << w.dialogs->boxes[0].text.toStdString();
        if (!c.swapInPipe) {
            EXPECT_EQ(SnapshotOf(t.root()), before);
        }
        EXPECT_EQ(OpenDescriptors(), fds);
        EXPECT_LT(clock.elapsed(), 20000);
    }
}

// A folder whose name is markup, and a save there that fails: the real error box shows the
// name as it is, character for character, and renders none of it.
TEST(HostileFolders, NamesThatLookLikeMarkupAreShownAsText) {
    const char* const names[] = {"<img src=x.png>", "<a href=x>点我", "<b>粗体"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        FixtureTree t;
        t.file(std::string(name) + "/a.txt");
        t.fifo(std::string(name) + "/索引文件.Txt");  // refused: the save fails with the path in its text
        const QString root = QString::fromUtf8(t.path(name));
        const std::string before = SnapshotOf(t.root());

        MainWindow f;  // the real dialogs
        Ctl(f).rootEdit->setText(root);
        f.startIndexing();
        f.waitUntilIdle();
        ASSERT_EQ(f.statusText(), QString("索引完毕"));

        struct Seen {
            bool box = false;
            QString title, text;
            Qt::TextFormat format = Qt::AutoText, labelFormat = Qt::AutoText;
        } seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen.box) return;
            seen.box = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.format = box->textFormat();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                seen.labelFormat = label->textFormat();
            // Closed as a user would, with a key.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &release);
        });
        poll.start();
        const std::vector<std::string> fds = OpenDescriptors();
        {
            HangGuard guard(std::string("the error box for ") + name, HangSeconds);
            f.saveIndex();
            f.waitUntilIdle();
            QElapsedTimer clock;
            clock.start();
            while (!seen.box && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
            while (QApplication::activeModalWidget() && clock.elapsed() < 10000) QApplication::processEvents();
        }
        poll.stop();

        ASSERT_TRUE(seen.box) << "no message box came up";
        EXPECT_EQ(seen.title, "Vellomar");
        EXPECT_EQ(seen.text, "Cannot create file \"" + root + QString("/索引文件.Txt\". File exists."));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.labelFormat, Qt::PlainText);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(SnapshotOf(t.root()), before);
        EXPECT_EQ(OpenDescriptors(), fds);
    }
}

// Names that hold what a display acts on: a line or paragraph separator that makes one entry
// look like two in the list, and the bidirectional controls that reorder the rest of the line,
// so that "report<RLO>fdp.exe" is shown as "reportexe.pdf" and the attribute text after a name
// is drawn in front of it. Each line must need no more room than a plain one, and its
// attribute text must be drawn after the whole name.
TEST(HostileFolders, NamesAreShownInOrderOnOneLine) {
    enum class Threat { ExtraLine, Reorder };
    struct Case {
        const char* name;
        Threat threat;
    };
    const Case cases[] = {
        {"a.txt\u2028  2．fake.txt", Threat::ExtraLine},
        {"b.txt\u2029  3．fake.txt", Threat::ExtraLine},
        {"report\u202Efdp.exe", Threat::Reorder},
        {"c\u2067שלום.txt", Threat::Reorder},
        {"d\u202Bשלום.txt", Threat::Reorder},
        {"e\u2068שלום.txt", Threat::Reorder},
        {"f שלום.txt", Threat::Reorder},  // right-to-left letters alone: shown as they are
    };
    FixtureTree t;
    // A name with a byte that is no UTF-8, shown as U+FFFD as ever: the height of one line
    // holding that mark, whatever font draws it.
    t.file("plain\xff.txt");
    for (const Case& c : cases) t.file(c.name);
    const std::string before = SnapshotOf(t.root());

    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow f(dialogs);
    Ctl(f).allFilesBox->setChecked(true);        // every file
    Ctl(f).showAttributesBox->setChecked(true);  // with its attributes after the name
    Ctl(f).rootEdit->setText(t.rootText());
    const std::vector<std::string> fds = OpenDescriptors();
    {
        HangGuard guard("a run over names a display acts on", HangSeconds);
        f.startIndexing();
        f.waitUntilIdle();
    }
    ASSERT_EQ(f.statusText(), QString("索引完毕"));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_EQ(SnapshotOf(t.root()), before);
    EXPECT_EQ(OpenDescriptors(), fds);

    const QStringList lines = f.indexLines().toStringList();
    const qsizetype plainRow = lines.indexOf(QRegularExpression(QStringLiteral("  \\d+．plain\uFFFD\\.txt；属性.*")));
    ASSERT_GE(plainRow, 0) << lines.join("\n").toStdString();
    const int plainHeight = Ctl(f).resultList->sizeHintForRow(int(plainRow));
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(name.toStdString());
        const qsizetype row =
            lines.indexOf(QRegularExpression("  \\d+．" + QRegularExpression::escape(name.left(1)) + "[^；]*；属性.*"));
        ASSERT_GE(row, 0) << lines.join("\n").toStdString();
        const QString line = lines[row];
        if (c.threat == Threat::ExtraLine) {
            EXPECT_EQ(Ctl(f).resultList->sizeHintForRow(int(row)), plainHeight)
                << "drawn on more than one line: " << line.toStdString();
            continue;
        }
        QTextLayout layout(line, Ctl(f).resultList->font());
        layout.beginLayout();
        QTextLine drawn = layout.createLine();
        drawn.setLineWidth(100000);
        layout.endLayout();
        const qsizetype attributes = line.indexOf(u'；');
        qreal nameEnd = 0, attributesStart = std::numeric_limits<qreal>::max();
        for (int i = 0; i < line.size(); ++i) {
            const qreal a = drawn.cursorToX(i), b = drawn.cursorToX(i + 1);
            if (i < attributes)
                nameEnd = std::max(nameEnd, std::max(a, b));
            else
                attributesStart = std::min(attributesStart, std::min(a, b));
        }
        EXPECT_GE(attributesStart, nameEnd) << "attribute text drawn in front of the name: " << line.toStdString();
    }
}
