// The catalog window as a person uses it: opened from the main window's "目录库" button, a
// folder scanned in and stopped with Esc, a search typed key by key, a result opened with
// Enter or the context menu, an unplugged volume's result, two scans compared and the changes
// exported, a scan exported as the command line exports it, a removal that asks first, and two
// windows on one catalog. The desktop (applications, a file manager) cannot be reached here: a
// recording stand-in takes its requests; the question before a removal is Qt's real box.
#include "Catalog.h"
#include "CatalogSearchModel.h"
#include "CatalogWindow.h"
#include "CliOptions.h"
#include "ComparisonModel.h"
#include "FixtureTree.h"
#include "IndexCommand.h"
#include "MainWindow.h"
#include "QtDialogService.h"
#include "Sqlite.h"
#include "UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

namespace {

class RecordingDesktop : public DesktopService {
public:
    QStringList opened, shown, copied;
    bool open(const QString& path) override {
        opened << path;
        return true;
    }
    bool showInFolder(const QString& path) override {
        shown << path;
        return true;
    }
    void copyPath(const QString& path) override {
        copied << path;
        real.copyPath(path);
    }
    QtDesktopService real;
};

template <typename W>
W* Find(QWidget* in, const char* name) {
    auto* w = in->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << "no control " << name;
    return w;
}

// Runs the event loop until `signal` comes (or the time is up: a failure).
template <typename Object, typename Signal>
bool WaitFor(Object* object, Signal signal, int ms = 20000) {
    QSignalSpy spy(object, signal);
    return spy.wait(ms);
}

std::string Slurp(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A snapshot of `root` written by the command line's own index command.
void WriteSnapshot(const QString& root, const QString& out) {
    const auto parsed = ParseIndexArguments({root.toUtf8(), "-o", out.toUtf8(), "--format", "jsonl", "-q"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    std::atomic<bool> stop{false};
    ASSERT_EQ(RunIndexCommand(*parsed.options, stop), ExitStatus::Done);
}

// Calls `answer` with the modal dialog of type D once it is up (polled, as a modal dialog's
// exec() holds the test until it closes).
template <typename D>
void AnswerWhenShown(QTimer& poll, std::function<void(D*)> answer) {
    QObject::connect(&poll, &QTimer::timeout, [&poll, answer] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        answer(dialog);
    });
    poll.start(10);
}

// Types `text` as a person does: Latin keys one by one, Chinese as an input method commits it.
void TypeInto(QWidget* edit, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

struct CatalogFixture : ::testing::Test {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("catalog.sqlite"));
    FixtureTree tree;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<MainWindow> form;
    CatalogWindow* window = nullptr;

    void SetUp() override {
        tree.file("Root/报告一.txt", "12345");
        tree.file("Root/sub/notes.doc", "abc");
        tree.file("Root/sub/b <i>x&y.txt");
        tree.folder("Root/Empty");
        form = std::make_unique<MainWindow>(dialogs, nullptr, nullptr, desktop);
        form->catalogFile = file;
        form->show();
        Ctl(*form).rootEdit->setText(root());
        QTest::mouseClick(Find<QToolButton>(form.get(), "catalogButton"), Qt::LeftButton);
        window = form->catalogWindow();
        ASSERT_NE(window, nullptr);
        // The first reading of the catalog comes from its thread, once the event loop runs.
        QSignalSpy read(window, &CatalogWindow::contentsShown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(read.count() > 0 || read.wait(10000));
    }
    void TearDown() override {
        while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
    QString root() const { return tree.rootText() + "/Root"; }
    template <typename W>
    W* ctl(const char* name) {
        return Find<W>(window, name);
    }
    // Clicks a tool button and waits for the long work it starts to end.
    void clickAndWait(const char* button) {
        QSignalSpy ended(window, &CatalogWindow::workEnded);
        QSignalSpy shown(window, &CatalogWindow::contentsShown);
        QTest::mouseClick(ctl<QToolButton>(button), Qt::LeftButton);
        ASSERT_TRUE(ended.count() > 0 || ended.wait(30000)) << "no end of " << button;
        // The catalog is read again after the work.
        ASSERT_TRUE(shown.count() > 0 || shown.wait(10000));
    }
    // Types `text` into the search box key by key and waits for its first results.
    void search(const QString& text) {
        auto* edit = ctl<QLineEdit>("searchEdit");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QSignalSpy results(window, &CatalogWindow::resultsShown);
        TypeInto(edit, text);
        ASSERT_TRUE(results.wait(10000)) << "no results for " << text.toStdString();
    }
    // A column's texts as shown, or sorted.
    QStringList shown(int col) {
        auto* view = ctl<QTableView>("resultView");
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, col).data().toString();
        return out;
    }
    QStringList column(int col) {
        QStringList out = shown(col);
        out.sort();
        return out;
    }
    // Selects the tree row whose first column starts with `prefix`, with the keyboard.
    void selectTreeRow(const QString& prefix) {
        auto* tree = ctl<QTreeWidget>("volumeTree");
        tree->expandAll();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Home);
        for (int i = 0; i < 50; ++i) {
            if (tree->currentItem() && tree->currentItem()->text(0).startsWith(prefix)) {
                tree->currentItem()->setSelected(true);
                return;
            }
            QTest::keyClick(tree, Qt::Key_Down);
        }
        ADD_FAILURE() << "no tree row " << prefix.toStdString();
    }
    // Another window on the catalog, with Qt's own dialogs: shown, active and read.
    std::unique_ptr<CatalogWindow> realWindow() {
        auto real = std::make_unique<CatalogWindow>(file, std::make_shared<QtDialogService>(), desktop,
                                                    CatalogWindow::MainWindowState{});
        QSignalSpy read(real.get(), &CatalogWindow::contentsShown);
        real->show();
        real->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(real.get()));
        EXPECT_TRUE(read.count() > 0 || read.wait(10000));
        return real;
    }
    std::vector<CatalogScan> scans() { return Catalog(file, Catalog::Access::ReadOnly).scans(); }
};

TEST_F(CatalogFixture, ScansTheRootThenFindsAndOpensWhatWasTyped) {
    clickAndWait("scanRootButton");
    ASSERT_EQ(scans().size(), 1u);
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("已存入目录库"))) << window->statusText().toStdString();
    auto* tree = ctl<QTreeWidget>("volumeTree");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), QStringLiteral("在线"));
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_TRUE(tree->topLevelItem(0)->child(0)->text(0).contains(root()));

    // Latin letters in any case; Chinese, one character too; markup shown as typed.
    struct Case {
        QString typed;
        QStringList names;
    };
    for (const Case& c :
         {Case{QStringLiteral("NOTES"), {QStringLiteral("notes.doc")}},
          Case{QStringLiteral("报"), {QStringLiteral("报告一.txt")}},
          Case{QStringLiteral("<i>"), {QStringLiteral("b <i>x&y.txt")}}, Case{QStringLiteral("sub notes"), {}}}) {
        SCOPED_TRACE(c.typed.toStdString());
        search(c.typed);
        EXPECT_EQ(column(CatalogSearchModel::Name), c.names);
    }
    // A click on a column's header sorts by it; a second click turns the order round.
    search(QStringLiteral("."));
    auto* header = ctl<QTableView>("resultView")->horizontalHeader();
    const QPoint sizeHeader(header->sectionViewportPosition(CatalogSearchModel::Size) + 5, header->height() / 2);
    const QStringList bySize{QStringLiteral("b <i>x&y.txt"), QStringLiteral("notes.doc"), QStringLiteral("报告一.txt")};
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(shown(CatalogSearchModel::Name), bySize);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(shown(CatalogSearchModel::Name), (QStringList{bySize[2], bySize[1], bySize[0]}));

    ctl<QLineEdit>("searchEdit")->clear();
    ctl<QCheckBox>("wholePathBox")->click();
    search(QStringLiteral("sub notes"));
    EXPECT_EQ(column(CatalogSearchModel::Name), QStringList{QStringLiteral("notes.doc")});
    EXPECT_EQ(column(CatalogSearchModel::Folder), QStringList{root() + "/sub"});

    // Enter opens it; the menu shows it in its folder and copies its path.
    auto* view = ctl<QTableView>("resultView");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Enter);
    EXPECT_EQ(desktop->opened, QStringList{root() + "/sub/notes.doc"});
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Enter);
    });
    const QRect cell = view->visualRect(view->currentIndex());
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view->viewport(), &menuKey);
    QTRY_COMPARE(desktop->shown, QStringList{root() + "/sub/notes.doc"});
    // A double click is a click and then a second press that the system marks as double.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(desktop->opened.size(), 2);
}

TEST_F(CatalogFixture, EscDuringAScanStoresNothing) {
    for (int f = 0; f < 300; ++f)
        for (int i = 0; i < 10; ++i) tree.file("Root/many/" + std::to_string(f) + "/" + std::to_string(i));
    QSignalSpy ended(window, &CatalogWindow::workEnded);
    QTest::mouseClick(ctl<QToolButton>("scanRootButton"), Qt::LeftButton);
    ASSERT_TRUE(window->isBusy());
    EXPECT_FALSE(ctl<QToolButton>("scanFolderButton")->isEnabled());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(window->statusText(), QStringLiteral("扫描已中止，目录库未改变"));
    EXPECT_TRUE(scans().empty());
    EXPECT_TRUE(ctl<QToolButton>("scanFolderButton")->isEnabled());

    // The same through the folder chooser, to its end this time.
    dialogs->folderAnswer = root() + "/sub";
    clickAndWait("scanFolderButton");
    ASSERT_EQ(scans().size(), 1u);
    EXPECT_EQ(scans().front().rootText, root() + "/sub");
}

TEST_F(CatalogFixture, AnUnpluggedVolumeIsListedGreyAndItsResultsSayWhichDiskToPlugIn) {
    // A snapshot made on another machine: its volume is never mounted here.
    const QString snapshot = dir.filePath(QStringLiteral("elsewhere.jsonl"));
    WriteSnapshot(root(), snapshot);
    std::string text = Slurp(snapshot);
    const std::string host = "\"host\":";
    const auto at = text.find(host);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find(',', at) - at, host + "\"fileserver-7\"");
    std::ofstream(snapshot.toStdString(), std::ios::binary) << text;
    Catalog(file, Catalog::Access::ReadWrite).importSnapshot(snapshot);
    QTest::mouseClick(ctl<QToolButton>("refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor(window, &CatalogWindow::contentsShown));

    auto* tree = ctl<QTreeWidget>("volumeTree");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* volume = tree->topLevelItem(0);
    EXPECT_EQ(volume->text(1), QStringLiteral("离线"));
    EXPECT_EQ(volume->foreground(0).color(), QColor(Qt::gray));
    selectTreeRow(volume->text(0));
    EXPECT_FALSE(ctl<QToolButton>("rescanButton")->isEnabled());

    search(QStringLiteral("notes"));
    ASSERT_EQ(column(CatalogSearchModel::Name), QStringList{QStringLiteral("notes.doc")});
    EXPECT_TRUE(column(CatalogSearchModel::Volume).front().endsWith(QStringLiteral("（离线）")));
    auto* view = ctl<QTableView>("resultView");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(desktop->opened.isEmpty());
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_TRUE(dialogs->boxes[0].text.contains(QStringLiteral("请接上磁盘"))) << dialogs->boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs->boxes[0].text.contains(QStringLiteral("notes.doc")));
}

TEST_F(CatalogFixture, ComparesTheLastTwoScansAndExportsTheChanges) {
    clickAndWait("scanRootButton");
    tree.file("Root/new.txt");
    std::remove(tree.path("Root/sub/notes.doc").c_str());
    tree.file("Root/报告一.txt", "1234567890");
    selectTreeRow(QStringLiteral("扫描"));
    clickAndWait("rescanButton");
    ASSERT_EQ(scans().size(), 2u);

    selectTreeRow(ctl<QTreeWidget>("volumeTree")->topLevelItem(0)->text(0));
    QSignalSpy shown(window, &CatalogWindow::comparisonShown);
    clickAndWait("compareLatestButton");
    ASSERT_TRUE(shown.count() > 0 || shown.wait(10000));
    const QString counts = ctl<QLabel>("compareCountsLabel")->text();
    for (const char16_t* part : {u"新增 1", u"删除 1", u"修改 1", u"移动 0"})
        EXPECT_TRUE(counts.contains(QString::fromUtf16(part))) << counts.toStdString();
    auto* changes = ctl<QTableView>("changeView");
    EXPECT_EQ(changes->model()->rowCount(), 3);
    QStringList kinds;
    for (int r = 0; r < 3; ++r) kinds << changes->model()->index(r, ComparisonModel::Kind).data().toString();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("新增"), QStringLiteral("删除"), QStringLiteral("修改")}));
    // The root folder gained one file and lost none; sub lost one.
    auto* folders = ctl<QTableView>("folderChangeView");
    EXPECT_EQ(folders->model()->rowCount(), 2);
    QTest::mouseClick(ctl<QCheckBox>("addedBox"), Qt::LeftButton);
    EXPECT_EQ(changes->model()->rowCount(), 2);

    // Exported as the command line's diff gives it.
    for (const char* name : {"changes.jsonl", "changes.csv"}) {
        dialogs->saveAnswer = dir.filePath(QLatin1String(name));
        clickAndWait("exportChangesButton");
        const std::string written = Slurp(*dialogs->saveAnswer);
        ASSERT_FALSE(written.empty()) << name;
        Catalog catalog(file, Catalog::Access::ReadOnly);
        const ScanComparison c = catalog.compare(scans()[0].id, scans()[1].id);
        if (QByteArray(name).endsWith(".jsonl")) {
            EXPECT_EQ(written, FormatComparison(c.differences, true).toStdString());
        } else {
            EXPECT_NE(written.find("added,new.txt"), std::string::npos) << written;
            EXPECT_NE(written.find("removed,sub/notes.doc"), std::string::npos) << written;
        }
    }
}

TEST_F(CatalogFixture, ExportsAScanAsTheCommandLineDoes) {
    clickAndWait("scanRootButton");
    // The main window's options go with the export: numbering per folder, attributes shown.
    Ctl(*form).numberingGroup->setItemIndex(2);
    Ctl(*form).showAttributesBox->setChecked(true);
    const qint64 scan = scans().front().id;
    selectTreeRow(QStringLiteral("扫描"));
    struct Case {
        const char* format;
        const char* name;
    };
    for (const Case& c :
         {Case{"text", "out.txt"}, Case{"jsonl", "out.jsonl"}, Case{"csv", "out.csv"}, Case{"report", "out.html"}}) {
        SCOPED_TRACE(c.format);
        auto* formats = ctl<QComboBox>("exportFormatCombo");
        formats->setFocus();
        for (int i = 0; i < formats->count(); ++i) {
            const int format = formats->itemData(i).toInt();
            if (QLatin1String(FormatName(static_cast<OutputFormat>(format))) == QLatin1String(c.format))
                formats->setCurrentIndex(i);
        }
        dialogs->saveAnswer = dir.filePath(QLatin1String(c.name));
        clickAndWait("exportButton");
        const QString cliOut = dir.filePath(QStringLiteral("cli-") + QLatin1String(c.name));
        QProcess cli;
        QStringList args{QStringLiteral("catalog"), QStringLiteral("export"), QString::number(scan),
                         QStringLiteral("--catalog"), file, QStringLiteral("--numbering"), QStringLiteral("per-folder"),
                         QStringLiteral("--show-attributes"),
                         // The window enters a folder by every path that reaches it, as its runs do.
                         QStringLiteral("--follow-all-paths"), QStringLiteral("--format"), QLatin1String(c.format),
                         QStringLiteral("-o"), cliOut};
        cli.start(QFileInfo(QStringLiteral(VELLOMAR_PROGRAM)).dir().filePath(QStringLiteral("vellomar-cli")), args);
        ASSERT_TRUE(cli.waitForFinished(30000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_EQ(Slurp(*dialogs->saveAnswer), Slurp(cliOut));
    }
}

TEST_F(CatalogFixture, RemovalAsksFirstInARealBox) {
    clickAndWait("scanRootButton");
    // The same window with Qt's own boxes.
    const std::unique_ptr<CatalogWindow> shown = realWindow();
    CatalogWindow& real = *shown;
    window = &real;
    const qint64 id = scans().front().id;
    selectTreeRow(QStringLiteral("扫描"));
    // Enter takes the default, which keeps the scan; then the button that removes it.
    for (const char* answer : {"Enter", "acceptButton"}) {
        SCOPED_TRACE(answer);
        real.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&real));
        ctl<QTreeWidget>("volumeTree")->setFocus();
        QString asked;
        QTimer poll;
        AnswerWhenShown<QMessageBox>(poll, [&](QMessageBox* box) {
            asked = box->text();
            if (QByteArray(answer) == "Enter")
                QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            else
                QTest::mouseClick(box->findChild<QPushButton*>(QLatin1String(answer)), Qt::LeftButton);
        });
        QSignalSpy ended(window, &CatalogWindow::workEnded);
        QTest::keyClick(ctl<QTreeWidget>("volumeTree"), Qt::Key_Delete);
        EXPECT_EQ(asked, QStringLiteral("从目录库删除扫描%1？").arg(id));
        if (QByteArray(answer) == "Enter") {
            EXPECT_EQ(scans().size(), 1u);
        } else {
            ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
            EXPECT_TRUE(scans().empty());
        }
    }
}

// Another program holds the catalog (an add from cron): a removal or a scan started in the
// window waits for it, and Esc ends the wait at once with nothing changed.
TEST_F(CatalogFixture, EscEndsTheWaitWhileAnotherProgramHoldsTheCatalog) {
    clickAndWait("scanRootButton");
    SqliteConnection holder(file, false);
    struct Case {
        const char* name;
        std::function<void()> start;
        QString stopped;
    } cases[] = {
        {"removal",
         [&] {
             selectTreeRow(QStringLiteral("扫描"));
             QTest::keyClick(ctl<QTreeWidget>("volumeTree"), Qt::Key_Delete);
         },
         QStringLiteral("删除已中止，目录库未改变")},
        {"scan", [&] { QTest::mouseClick(ctl<QToolButton>("scanRootButton"), Qt::LeftButton); },
         QStringLiteral("扫描已中止，目录库未改变")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holder.exec("BEGIN IMMEDIATE");
        QSignalSpy ended(window, &CatalogWindow::workEnded);
        c.start();
        ASSERT_TRUE(window->isBusy());
        QTest::qWait(400);
        EXPECT_TRUE(window->isBusy()) << "did not wait for the other program";
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(ended.count() > 0 || ended.wait(3000)) << "still waiting after Esc";
        EXPECT_EQ(window->statusText(), c.stopped);
        // What a screen reader reads from the status line.
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(ctl<QLabel>("catalogStatusLabel"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(QAccessible::Name), c.stopped);
        holder.exec("ROLLBACK");
        ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
        EXPECT_EQ(scans().size(), 1u);
    }
}

TEST_F(CatalogFixture, TwoWindowsShareOneCatalog) {
    // A second program's window on the same file: it notices the scan the first one made.
    CatalogWindow other(file, dialogs, desktop, {});
    QSignalSpy read(&other, &CatalogWindow::contentsShown);
    other.show();
    ASSERT_TRUE(read.count() > 0 || read.wait(10000));
    ASSERT_EQ(Find<QTreeWidget>(&other, "volumeTree")->topLevelItemCount(), 0);
    QSignalSpy noticed(&other, &CatalogWindow::contentsShown);
    clickAndWait("scanRootButton");
    ASSERT_TRUE(noticed.count() > 0 || noticed.wait(10000));
    EXPECT_EQ(Find<QTreeWidget>(&other, "volumeTree")->topLevelItemCount(), 1);
    // And it searches while the first one scans again.
    QSignalSpy results(&other, &CatalogWindow::resultsShown);
    QSignalSpy ended(window, &CatalogWindow::workEnded);
    QTest::mouseClick(ctl<QToolButton>("scanRootButton"), Qt::LeftButton);
    QTest::keyClicks(Find<QLineEdit>(&other, "searchEdit"), QStringLiteral("notes"));
    ASSERT_TRUE(results.wait(10000));
    EXPECT_EQ(Find<QTableView>(&other, "resultView")->model()->rowCount(), 1);
    EXPECT_TRUE(ended.count() > 0 || ended.wait(20000));
}

TEST_F(CatalogFixture, AssistiveToolsReadNamesValuesAndResults) {
    clickAndWait("scanRootButton");
    search(QStringLiteral("notes"));
    struct Named {
        const char* object;
        QString name;
    };
    for (const Named& n :
         {Named{"searchEdit", QStringLiteral("搜索")}, Named{"resultView", QStringLiteral("搜索结果")},
          Named{"volumeTree", QStringLiteral("卷和扫描")}, Named{"minSizeEdit", QStringLiteral("最小")},
          Named{"scanFolderButton", QStringLiteral("扫描文件夹…")},
          Named{"compareLatestButton", QStringLiteral("与上次比较")}}) {
        SCOPED_TRACE(n.object);
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(window->findChild<QWidget*>(QLatin1String(n.object)));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), n.name);
    }
    // A list box is named by its label, as the platform's screen readers take it, and reads
    // its choice as its value.
    for (const Named& n :
         {Named{"volumeCombo", QStringLiteral("卷")}, Named{"exportFormatCombo", QStringLiteral(" 导出格式 ")},
          Named{"typeCombo", QStringLiteral("类型")}}) {
        SCOPED_TRACE(n.object);
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(window->findChild<QWidget*>(QLatin1String(n.object)));
        ASSERT_NE(a, nullptr);
        QStringList labels;
        for (const auto& [other, relation] : a->relations(QAccessible::Label)) labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{n.name});
        EXPECT_EQ(a->text(QAccessible::Value), window->findChild<QComboBox*>(QLatin1String(n.object))->currentText());
    }
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(ctl<QLineEdit>("searchEdit"));
    EXPECT_EQ(edit->text(QAccessible::Value), QStringLiteral("notes"));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(ctl<QTableView>("resultView"));
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 1);
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, CatalogSearchModel::Name);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("notes.doc"));
    QAccessibleInterface* count = QAccessible::queryAccessibleInterface(ctl<QLabel>("resultCountLabel"));
    EXPECT_EQ(count->text(QAccessible::Name), QStringLiteral("共1项"));
}

}  // namespace

namespace {

// A file that is no catalog is said to be so, once, and left as it was; the window stays usable.
TEST(CatalogWindowFile, ACatalogThatIsNoCatalogIsSaidSoAndLeftAlone) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("catalog.sqlite"));
    WriteBytes(file, "just some text, not a database\n");
    auto dialogs = std::make_shared<FakeDialogs>();
    CatalogWindow window(file, dialogs, std::make_shared<RecordingDesktop>(), {});
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->boxes.size(), std::size_t(1), 10000);
    EXPECT_EQ(dialogs->boxes[0].icon, MessageIcon::Error);
    EXPECT_TRUE(dialogs->boxes[0].text.contains(QStringLiteral("not a catalog")))
        << dialogs->boxes[0].text.toStdString();
    // The window looks again every few seconds; it says nothing more until asked.
    QTest::qWait(2000);
    EXPECT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(Slurp(file), "just some text, not a database\n");
    // Ctrl+F takes the keyboard to the search box, from anywhere in the window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Find<QTreeWidget>(&window, "volumeTree")->setFocus();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>(&window, "searchEdit"));
}

}  // namespace

namespace {

// 扫描文件夹… opens Qt's own folder chooser; the folder pasted into it and its accept button make
// the scan.
TEST_F(CatalogFixture, ScansTheFolderChosenInTheRealChooser) {
    const std::unique_ptr<CatalogWindow> shown = realWindow();
    CatalogWindow& real = *shown;
    QString title;
    QTimer poll;
    AnswerWhenShown<QFileDialog>(poll, [&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->selectAll();
        // Pasted, as a path is: typed key by key, the chooser's completer would take part in it.
        QApplication::clipboard()->setText(root() + "/sub");
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        // The chooser's own accept button (Enter would first take the completer's suggestion).
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) QTest::mouseClick(b, Qt::LeftButton);
    });
    QSignalSpy ended(&real, &CatalogWindow::workEnded);
    QTest::mouseClick(Find<QToolButton>(&real, "scanFolderButton"), Qt::LeftButton);
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000)) << "no scan after the chooser (" << title.toStdString() << ")";
    ASSERT_EQ(scans().size(), 1u);
    EXPECT_EQ(scans().front().rootText, root() + "/sub");
}

}  // namespace
