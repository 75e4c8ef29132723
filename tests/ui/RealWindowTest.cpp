// The window as a person uses it: the real Qt dialogs, answered with real clicks and keys,
// runs that are stopped with Esc or by closing the window, a folder dropped on it.
#include "FaultSupport.h"
#include "AppSetup.h"
#include "FixtureTree.h"
#include "OfficeWordExporter.h"
#include "AboutDialog.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"
#include "UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QLibraryInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QMimeData>
#include <QDialogButtonBox>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QHelpEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <functional>
#include <iostream>

namespace {

// The texts a person reads in one of Qt's file choosers: caption, labels, buttons, the tool
// buttons' tips and the list's context menu.
QStringList ChooserTexts(QFileDialog& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        if (auto* label = dialog.findChild<QLabel*>(QLatin1String(name))) texts << label->text();
    if (auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        for (const QAbstractButton* b : box->buttons()) texts << b->text();
    for (const char* name : {"backButton", "forwardButton", "toParentButton", "listModeButton", "detailModeButton"})
        if (auto* button = dialog.findChild<QToolButton*>(QLatin1String(name))) texts << button->toolTip();
    if (auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"))) {
        // The context menu opens on a right click and is modal to nothing: read it, then close it.
        QTimer::singleShot(0, [&texts] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (const QAction* a : menu->actions())
                    if (!a->isSeparator()) texts << a->text();
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &event);
    }
    return texts;
}

// A real window with the real dialogs, shown and active as on a desktop.
struct ShownWindow {
    explicit ShownWindow(std::unique_ptr<WordExporter> word = nullptr) : form(nullptr, std::move(word)) {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    ~ShownWindow() {
        // A box left open by a failed check must not hold up the next test.
        while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Clicks and lets the window work until the run or save has ended.
    void clickAndWait(QAbstractButton* button) {
        click(button);
        form.waitUntilIdle();
        QApplication::processEvents();
    }
    void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // One key event a character, Chinese ones included (keyClicks knows only ASCII keys).
        for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    MainWindow form;
};

// A small tree whose run ends with 索引完毕.
struct SmallTree {
    SmallTree() {
        tree.file("Root/a.txt");
        tree.file("Root/B/b.txt");
    }
    QString root() const { return tree.rootText() + "/Root"; }
    FixtureTree tree;
};

// A chain of folders, each holding two links to the next: 2^depth paths, so a run over it
// does not end by itself.
void EndlessTree(FixtureTree& tree, int depth) {
    for (int i = 0; i < depth; ++i) tree.folder("Chain/d" + std::to_string(i));
    for (int i = 0; i + 1 < depth; ++i) {
        const std::string next = "../d" + std::to_string(i + 1);
        tree.link("Chain/d" + std::to_string(i) + "/a", next);
        tree.link("Chain/d" + std::to_string(i) + "/b", next);
        tree.file("Chain/d" + std::to_string(i) + "/f.txt");
    }
}

int ThreadCount() { return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).count()) - 2; }

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace

// Every message box the window can show opens with its text, closes by its button, by Enter
// and by Esc, and the window then runs as before.
TEST(RealWindow, EveryMessageBoxClosesByButtonEnterAndEsc) {
    SmallTree good;
    struct Case {
        const char* name;
        std::function<void(ShownWindow&)> provoke;
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    auto run = [&](const QString& root) {
        return [&good, root](ShownWindow& w) {
            w.type(Ctl(w.form).rootEdit, root);
            w.click(Ctl(w.form).startButton);
        };
    };
    auto save = [&](int kind, const QString& output) {
        return [&good, kind, output](ShownWindow& w) {
            w.type(Ctl(w.form).rootEdit, good.root());
            w.clickAndWait(Ctl(w.form).startButton);
            Ctl(w.form).outputKindGroup->setItemIndex(kind);
            w.type(Ctl(w.form).outputEdit, output);
            w.click(Ctl(w.form).saveButton);
        };
    };
    const QString missing = good.tree.rootText() + "/no/such";
    const Case cases[] = {
        {"relative root", run("docs/sub"), "Vellomar", "路径非法", QMessageBox::NoIcon},
        {"empty root", run(""), "Vellomar", "路径非法", QMessageBox::NoIcon},
        {"missing root", run(missing), "Vellomar", "The specified path was not found.", QMessageBox::Critical},
        {"no office", save(2, good.root() + "/索引文件.Txt"), "Error", "word可能未安装", QMessageBox::Critical},
        {"save refused", save(0, missing + "/list.txt"), "Vellomar",
         "Cannot create file \"" + missing + "/list.Txt\". No such file or directory.", QMessageBox::Critical},
        {"no file name", save(1, good.root() + "/"), "Vellomar", "输出文件名非法", QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        for (const char* how : {"button", "Enter", "Esc"}) {
            SCOPED_TRACE(std::string(c.name) + ", closed by " + how);
            // No office helper where this exporter looks: the Word save cannot reach an office.
            ShownWindow w(std::make_unique<OfficeWordExporter>(good.tree.rootText() + "/no-helper"));
            QString seenTitle, seenText;
            QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
            Qt::TextFormat seenFormat = Qt::AutoText;
            QStringList seenButtons;
            bool closed = false;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return;
                poll.stop();
                seenTitle = box->windowTitle();
                seenText = box->text();
                seenIcon = box->icon();
                seenFormat = box->textFormat();
                for (const QAbstractButton* b : box->buttons()) seenButtons << b->text();
                const QString h = QString::fromLatin1(how);
                if (h == "button")
                    QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
                else
                    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box,
                                    h == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
                closed = !box->isVisible();
            });
            poll.start(10);
            c.provoke(w);
            ASSERT_TRUE(WaitFor([&] { return !poll.isActive() && !w.form.isBusy(); }, 20000)) << "no box came";
            EXPECT_TRUE(closed);
            EXPECT_EQ(seenTitle, c.title);
            EXPECT_EQ(seenText, c.text);
            EXPECT_EQ(seenIcon, c.icon);
            EXPECT_EQ(seenFormat, Qt::PlainText);
            // One button, "OK", although Qt's own texts are Chinese.
            EXPECT_EQ(seenButtons, QStringList{"OK"});
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_TRUE(Ctl(w.form).optionsPanel->isEnabled());

            // The window works afterwards.
            Ctl(w.form).outputKindGroup->setItemIndex(0);
            w.type(Ctl(w.form).rootEdit, good.root());
            w.clickAndWait(Ctl(w.form).startButton);
            EXPECT_EQ(w.form.statusText(), QString("索引完毕"));
            EXPECT_EQ(w.form.indexLines().count(), 5);
        }
    }
}

// The About dialog, the folder dialog and the save dialog: the real ones, closed by a key.
TEST(RealWindow, TheDialogsAnswerKeys) {
    SmallTree good;
    ShownWindow w;
    auto onModal = [](std::function<void(QWidget*)> act) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            act(modal);
        });
        poll->start(10);
    };

    for (const auto key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool about = false;
        onModal([&](QWidget* modal) {
            about = qobject_cast<AboutDialog*>(modal) != nullptr;
            QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, key);
        });
        w.click(Ctl(w.form).aboutButton);
        EXPECT_TRUE(about);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // The folder dialog: a folder typed into it and Enter; then Esc, which puts the
    // remembered folder back into rootEdit.
    onModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(good.root() + "/B");
        QTest::keyClick(name, Qt::Key_Return);
    });
    w.click(Ctl(w.form).rootChooseButton);
    EXPECT_EQ(w.form.rootFolder, good.root() + "/B");
    EXPECT_EQ(Ctl(w.form).rootEdit->text(), good.root() + "/B");
    w.type(Ctl(w.form).rootEdit, "/typed");
    onModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    w.click(Ctl(w.form).rootChooseButton);
    EXPECT_EQ(Ctl(w.form).rootEdit->text(), good.root() + "/B");

    // The save dialog: a name typed and Enter sets the output path; Esc leaves it.
    onModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QString("哈哈哈哈"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(good.root() + "/chosen.txt");
        QTest::keyClick(name, Qt::Key_Return);
    });
    w.click(Ctl(w.form).outputChooseButton);
    EXPECT_EQ(Ctl(w.form).outputEdit->text(), good.root() + "/chosen.txt");
    onModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    w.click(Ctl(w.form).outputChooseButton);
    EXPECT_EQ(Ctl(w.form).outputEdit->text(), good.root() + "/chosen.txt");
}

// Esc stops a run that would not end by itself: the list keeps the folders done so far,
// without the summary, and they can be saved; no thread or descriptor of the run is left.
TEST(RealWindow, EscStopsARunAndTheLinesGatheredCanBeSaved) {
    FixtureTree tree;
    EndlessTree(tree, 30);
    ShownWindow w;
    const int threads = ThreadCount();
    const std::vector<std::string> fds = OpenDescriptors();
    w.type(Ctl(w.form).rootEdit, tree.rootText() + "/Chain/d0");
    w.click(Ctl(w.form).startButton);
    ASSERT_TRUE(WaitFor([&] { return w.form.statusText().startsWith("正在索引："); }, 10000));
    EXPECT_FALSE(Ctl(w.form).optionsPanel->isEnabled());
    EXPECT_TRUE(w.form.isBusy());

    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&w.form, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return w.form.statusText() == QString("索引已中止"); }, 5000));
    const qint64 stopMs = clock.elapsed();
    ASSERT_TRUE(WaitFor([&] { return !w.form.isBusy(); }, 5000));
    std::cout << "Esc to 索引已中止: " << stopMs << " ms\n";
    EXPECT_LT(stopMs, 2000) << "a stop must not wait for the run";

    ASSERT_GT(w.form.indexLines().count(), 2);
    EXPECT_TRUE(w.form.indexLines().at(0).startsWith(u"0．[")) << "no summary line";
    EXPECT_EQ(w.form.indexLines().count(), w.form.indexKeys().count());
    EXPECT_EQ(Ctl(w.form).resultList->model()->rowCount(), w.form.indexLines().count());
    // Whole folders only: the last header's count matches the entries after it.
    qsizetype lastHeader = w.form.indexLines().count() - 1;
    while (!w.form.indexLines().at(lastHeader).front().isDigit()) --lastHeader;
    EXPECT_EQ(w.form.indexKeys().at(lastHeader), QString("Directory"));
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threads; }, 2000)) << ThreadCount() << " vs " << threads;
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_TRUE(Ctl(w.form).optionsPanel->isEnabled());

    // "保存索引" saves what the stopped run gathered.
    w.type(Ctl(w.form).outputEdit, tree.rootText() + "/stopped.txt");
    w.clickAndWait(Ctl(w.form).saveButton);
    EXPECT_EQ(w.form.statusText(), QString("Txt索引文件保存成功"));
    QFile saved(tree.rootText() + "/stopped.Txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().count("\r\n"), w.form.indexLines().count());

    // Esc with nothing running does nothing.
    QTest::keyClick(&w.form, Qt::Key_Escape);
    EXPECT_EQ(w.form.statusText(), QString("Txt索引文件保存成功"));
}

// The HTML save as a user makes it, twice: the page written after a second run is that run's,
// whatever the first page (which the window keeps) still shares with the lines it came from.
TEST(RealWindow, EachHtmlSaveWritesItsOwnRunsPage) {
    FixtureTree tree;
    tree.file("Root/x<b>&y.txt");
    tree.file("Root/Sub/only-in-sub.txt");
    ShownWindow w;
    QRadioButton* html = nullptr;
    for (QRadioButton* b : Ctl(w.form).outputKindGroup->findChildren<QRadioButton*>())
        if (b->text() == QString("保存为Html文件")) html = b;
    ASSERT_NE(html, nullptr);
    w.click(html);
    ASSERT_EQ(Ctl(w.form).outputKindGroup->itemIndex(), 1);

    auto runAndSave = [&](const QString& root, const QString& name) {
        w.type(Ctl(w.form).rootEdit, root);
        w.clickAndWait(Ctl(w.form).startButton);
        EXPECT_EQ(w.form.statusText(), QString("索引完毕"));
        w.type(Ctl(w.form).outputEdit, tree.rootText() + "/" + name + ".txt");
        w.clickAndWait(Ctl(w.form).saveButton);
        EXPECT_EQ(w.form.statusText(), QString("Html索引文件保存成功"));
        QFile page(tree.rootText() + "/" + name + ".htm");
        EXPECT_TRUE(page.open(QIODevice::ReadOnly)) << name.toStdString();
        return page.readAll();
    };
    const QByteArray first = runAndSave(tree.rootText() + "/Root", "first");
    EXPECT_EQ(first.count("<dd>"), 2);
    EXPECT_TRUE(first.contains("x&lt;b&gt;&amp;y.txt"));
    EXPECT_TRUE(first.endsWith("</dl></body></html>\r\n"));

    const QByteArray second = runAndSave(tree.rootText() + "/Root/Sub", "second");
    EXPECT_EQ(second.count("<dd>"), 1);
    EXPECT_TRUE(second.contains("only-in-sub.txt"));
    EXPECT_FALSE(second.contains("y.txt")) << "the first run's lines in the second page";
    // The page is kept apart: the keys still name the second run's files for the list's actions.
    EXPECT_EQ(w.form.indexKeys().count(), w.form.indexLines().count());
}

// Closing the window during a run stops the run and the window goes: the application's event
// loop returns, as the program's would.
TEST(RealWindow, ClosingTheWindowDuringARunStopsItAndEndsTheProgram) {
    FixtureTree tree;
    EndlessTree(tree, 30);
    {
        // Qt sets up its own threads and descriptors with the first window and run; they are
        // not the run's.
        ShownWindow warm;
        warm.type(Ctl(warm.form).rootEdit, tree.rootText() + "/Chain/d29");
        warm.clickAndWait(Ctl(warm.form).startButton);
    }
    const int threads = ThreadCount();
    const std::vector<std::string> fds = OpenDescriptors();
    {
        ShownWindow w;
        w.type(Ctl(w.form).rootEdit, tree.rootText() + "/Chain/d0");
        QElapsedTimer clock;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!w.form.statusText().startsWith("正在索引：")) return;
            poll.stop();
            clock.start();
            w.form.close();
        });
        QTimer::singleShot(0, [&] {
            w.click(Ctl(w.form).startButton);
            poll.start(10);
        });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] { QApplication::exit(99); });
        safety.start(20000);
        const int code = QApplication::exec();
        const qint64 closeMs = clock.elapsed();
        EXPECT_EQ(code, 0) << "the event loop did not end by itself";
        std::cout << "close to the end of the event loop: " << closeMs << " ms\n";
        EXPECT_LT(closeMs, 2000);
        EXPECT_FALSE(w.form.isVisible());
        EXPECT_FALSE(w.form.isBusy());
    }
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threads; }, 2000));
    EXPECT_EQ(OpenDescriptors(), fds);
}

// A Word export keeps the window alive and says so; Esc stops it through the helper's own
// stop path. The helper here is a stand-in that connects and never finishes.
TEST(RealWindow, AWordExportShowsItsStatusAndEscStopsIt) {
    SmallTree good;
    const QString helper = good.tree.rootText() + "/slow-helper";
    const QString pidFile = good.tree.rootText() + "/helper.pid";
    WriteBytes(helper, "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) +
                           "'\ncat >/dev/null\necho connected\nexec sleep 600\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ShownWindow w(std::make_unique<OfficeWordExporter>(helper));
    w.type(Ctl(w.form).rootEdit, good.root());
    w.clickAndWait(Ctl(w.form).startButton);
    Ctl(w.form).outputKindGroup->setItemIndex(2);
    w.click(Ctl(w.form).saveButton);
    ASSERT_TRUE(WaitFor([&] { return w.form.statusText() == QString("正在保存Word索引文件"); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(pidFile); }, 5000));
    // The window paints and answers meanwhile.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QTest::qWait(300);
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(Ctl(w.form).optionsPanel->isEnabled());

    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString proc = "/proc/" + QString::fromLatin1(pid.readAll().trimmed());
    QTest::keyClick(&w.form, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !w.form.isBusy(); }, 15000));
    EXPECT_EQ(w.form.statusText(), QString("Word索引文件未保存"));
    EXPECT_FALSE(QFileInfo::exists(proc)) << "the helper is left running";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A folder dropped from a file manager becomes the root, as if picked in the folder dialog;
// a file, a remote address or several items are refused.
TEST(RealWindow, ADroppedFolderBecomesTheRoot) {
    SmallTree good;
    ShownWindow w;
    Ctl(w.form).outputEdit->setText("/elsewhere/out/list.txt");
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = Ctl(w.form).resultList->mapTo(&w.form, QPoint(20, 20));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.form, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.form, &dropped);
        return dropped.isAccepted();
    };
    EXPECT_FALSE(drop({QUrl::fromLocalFile(good.root() + "/a.txt")}));
    EXPECT_FALSE(drop({QUrl("https://example.org/folder/")}));
    EXPECT_FALSE(drop({QUrl::fromLocalFile(good.root()), QUrl::fromLocalFile(good.root() + "/B")}));
    EXPECT_NE(w.form.rootFolder, good.root());

    EXPECT_TRUE(drop({QUrl::fromLocalFile(good.root() + "/B/")}));
    EXPECT_EQ(w.form.rootFolder, good.root() + "/B");
    EXPECT_EQ(Ctl(w.form).rootEdit->text(), good.root() + "/B");
    EXPECT_EQ(Ctl(w.form).outputEdit->text(), good.root() + "/B/list.txt");
    EXPECT_FALSE(Ctl(w.form).rootEdit->acceptDrops()) << "a drop on the edit would insert the address as text";
}

// Every control a screen reader reaches says what it is; the radio groups inside "输出选项"
// carry their own captions.
TEST(RealWindow, EveryControlHasAnAccessibleName) {
    ShownWindow w;
    auto name = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
    EXPECT_EQ(name(Ctl(w.form).outputKindGroup), QString("输出文件类型"));
    EXPECT_EQ(name(Ctl(w.form).numberingGroup), QString("索引项加序号"));
    EXPECT_EQ(name(Ctl(w.form).outputOptionsGroup), QString("输出选项"));
    QStringList unnamed;
    for (QWidget* widget : w.form.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus) continue;
        if (name(widget).trimmed().isEmpty())
            unnamed << widget->metaObject()->className() + QString(" ") + widget->objectName();
    }
    EXPECT_EQ(unnamed, QStringList());
    // Each radio button is reached inside its own group.
    for (ChoiceGroup* group : {Ctl(w.form).outputKindGroup, Ctl(w.form).numberingGroup}) {
        QAccessibleInterface* g = QAccessible::queryAccessibleInterface(group);
        for (QRadioButton* b : group->findChildren<QRadioButton*>())
            EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->parent(), g) << b->text().toStdString();
    }
}

// A file name that looks like markup is shown as it is in the list's hint, not rendered.
TEST(RealWindow, TheHintShowsAMarkupNameAsText) {
    FixtureTree tree;
    tree.file("Root/<img src=x><b>bold");
    ShownWindow w;
    w.type(Ctl(w.form).rootEdit, tree.rootText() + "/Root");
    w.clickAndWait(Ctl(w.form).startButton);
    ASSERT_EQ(w.form.indexLines().count(), 3);
    Ctl(w.form).resultList->setFocus();
    QTest::keyClick(Ctl(w.form).resultList, Qt::Key_End);
    const QString line = QString::fromUtf8("  1．<img src=x><b>bold");
    ASSERT_EQ(Ctl(w.form).resultList->toolTip(), line);

    QWidget* viewport = Ctl(w.form).resultList->viewport();
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), viewport->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(viewport, &help);
    QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) tip = qobject_cast<QLabel*>(top);
    ASSERT_NE(tip, nullptr) << "no hint shown";
    QTextDocument shown;
    if (tip->textFormat() == Qt::PlainText || (tip->textFormat() == Qt::AutoText && !Qt::mightBeRichText(tip->text())))
        shown.setPlainText(tip->text());
    else
        shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), line);
    QToolTip::hideText();
}

// What a chooser opened by `opener` shows; closed again with Esc.
struct ChooserSeen {
    QStringList texts;
    QStringList filters;
    QString folder;
};
ChooserSeen OpenChooser(ShownWindow& w, QAbstractButton* opener) {
    ChooserSeen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        seen.texts = ChooserTexts(*dialog);
        seen.filters = dialog->nameFilters();
        seen.folder = dialog->directory().absolutePath();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    poll.start(10);
    w.click(opener);
    return seen;
}

// Chinese with at most a Latin accelerator letter: "保存(&S)".
bool ReadsChinese(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)")));
    return text.contains(QRegularExpression(QStringLiteral("\\p{Han}"))) &&
           !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// Both choosers, their tips and their context menus speak Chinese like the rest of the
// window; the save chooser keeps its own title, filters and start folder.
TEST(RealWindow, TheChoosersSpeakChinese) {
    SmallTree good;
    ShownWindow w;
    const ChooserSeen folder = OpenChooser(w, Ctl(w.form).rootChooseButton);
    ASSERT_GE(folder.texts.size(), 12) << folder.texts.join(" | ").toStdString();
    EXPECT_EQ(folder.texts.front(), QString("查找目录"));
    for (const QString& t : folder.texts) EXPECT_TRUE(ReadsChinese(t)) << t.toStdString();

    // Typed after the folder chooser, whose Esc puts the remembered root back into rootEdit.
    w.type(Ctl(w.form).rootEdit, good.root());
    const ChooserSeen save = OpenChooser(w, Ctl(w.form).outputChooseButton);
    ASSERT_GE(save.texts.size(), 12) << save.texts.join(" | ").toStdString();
    EXPECT_EQ(save.texts.front(), QString("哈哈哈哈"));
    for (const QString& t : save.texts) EXPECT_TRUE(ReadsChinese(t)) << t.toStdString();
    EXPECT_EQ(save.filters, w.form.saveDialogSettings.filters);
    EXPECT_EQ(save.folder, good.root());
}

// Without Qt's Chinese catalogue the choosers fall back to English and nothing else changes.
TEST(RealWindow, WithoutQtsCatalogueTheChoosersSpeakEnglish) {
    QTemporaryDir empty;
    ASSERT_FALSE(LoadQtTranslations(*qApp, empty.path()));
    struct Restore {
        ~Restore() { LoadQtTranslations(*qApp, QLibraryInfo::path(QLibraryInfo::TranslationsPath)); }
    } restore;
    SmallTree good;
    ShownWindow w;
    const ChooserSeen folder = OpenChooser(w, Ctl(w.form).rootChooseButton);
    ASSERT_FALSE(folder.texts.isEmpty());
    EXPECT_EQ(folder.texts.mid(0, 3), (QStringList{"Find Directory", "Look in:", "Directory:"}));
    EXPECT_EQ(OpenChooser(w, Ctl(w.form).outputChooseButton).texts.front(), QString("哈哈哈哈"));

    w.type(Ctl(w.form).rootEdit, good.root());
    w.clickAndWait(Ctl(w.form).startButton);
    EXPECT_EQ(w.form.statusText(), QString("索引完毕"));
    EXPECT_EQ(w.form.indexLines().count(), 5);
}
