/*
 * Drives a MainWindow through its controls and public methods and checks what the user would then
 * see: control texts, list rows, the status line and message boxes. FakeDialogs stands in for the
 * real dialogs: it gives back the answers a test sets and records each request and box for later
 * checks. Runs and saves are started with startIndexing() and saveIndex(), and waitUntilIdle()
 * must come before their results are read. FixtureTree supplies real files on disk where a run
 * needs them. The edits are linked, so the order in which a test fills in the root and the output
 * path matters.
 */
#include "FixtureTree.h"
#include "IndexListModel.h"
#include "MainWindow.h"
#include "ChoiceGroup.h"
#include "UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using K = AttributeKind;

// A window of its own for a test, with its dialogs kept reachable. The member order matters: form
// is built from dialogs, and members are initialised in the order they are declared.
struct Window {
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    MainWindow form{dialogs};
    // Reads the texts through the view's model rather than from indexLines(), so comparing the two
    // shows that the list displays what the run produced.
    QStringList rows() const {
        QStringList r;
        for (int i = 0; i < Ctl(form).resultList->model()->rowCount(); ++i)
            r << Ctl(form).resultList->model()->index(i, 0).data().toString();
        return r;
    }
};

// The name a screen reader would be given, which is separate from objectName().
QString Accessible(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

}  // namespace

TEST(MainWindow, StartsWithItsDefaults) {
    Window w;
    MainWindow& f = w.form;
    EXPECT_EQ(f.objectName(), "mainWindow");
    EXPECT_EQ(f.windowTitle(), "Vellomar");
    EXPECT_EQ(f.rootFolder, QDir::currentPath());
    // Only the bare name is kept here; the output edit joins it to the current folder with a "/".
    EXPECT_EQ(f.outputFileName, QString("索引文件.Txt"));
    EXPECT_EQ(Ctl(f).rootEdit->text(), QDir::currentPath());
    EXPECT_EQ(Ctl(f).outputEdit->text(), QDir::currentPath() + QString("/索引文件.Txt"));
    EXPECT_EQ(f.allowedAttributes().bits(), 0x0050);
    // RunFillsTheListAndStatusLine looks for this same starting text to prove that a refused run
    // leaves the status alone, so the two must change together.
    EXPECT_EQ(f.statusText(), "1212212");
    EXPECT_TRUE(f.indexLines().isEmpty());
    EXPECT_TRUE(f.indexKeys().isEmpty());
    EXPECT_EQ(Ctl(f).resultList->model()->rowCount(), 0);

    // What a run would read: the engine's own defaults.
    const IndexOptions o = f.readIndexOptions();
    // A default-constructed IndexOptions is the reference, so a default changed only in the
    // controls or only in the struct fails at the field concerned. A field added to IndexOptions
    // needs its own line here to be covered.
    const IndexOptions d;
    EXPECT_EQ(o.IncludeSubfolders, d.IncludeSubfolders);
    EXPECT_EQ(o.StripExtension, d.StripExtension);
    EXPECT_EQ(o.ShowAttributes, d.ShowAttributes);
    EXPECT_EQ(o.Numbering, d.Numbering);
    EXPECT_EQ(o.AllFiles, d.AllFiles);
    EXPECT_EQ(o.TxtFiles, d.TxtFiles);
    EXPECT_EQ(o.DocFiles, d.DocFiles);
    EXPECT_EQ(o.HtmlFiles, d.HtmlFiles);
    EXPECT_EQ(o.OtherExtension, d.OtherExtension);
    EXPECT_EQ(o.AllowedAttributes, d.AllowedAttributes);
    EXPECT_EQ(Ctl(f).outputKindGroup->itemIndex(), 0);
    EXPECT_EQ(Ctl(f).numberingGroup->itemIndex(), 0);

    EXPECT_EQ(f.saveDialogSettings.title, QString("哈哈哈哈"));
    EXPECT_EQ(f.saveDialogSettings.filters,
              QStringList({"文本文件 (*.txt)", "网页文件 (*.html *.htm)", "word文件 (*.doc)", "所有文件 (*)"}));
    EXPECT_EQ(f.saveDialogSettings.filterIndex, 0);
    EXPECT_EQ(f.saveDialogSettings.defaultSuffix, "txt");
    // The dialog's suggested name carries no extension, since the suffix is held separately,
    // whereas outputFileName above includes it.
    EXPECT_EQ(f.saveDialogSettings.fileName, QString("索引文件"));
}

TEST(MainWindow, ControlsKeepTheirNamesCaptionsAndSizes) {
    Window w;
    MainWindow& f = w.form;
    f.show();
    EXPECT_EQ(f.size(), QSize(862, 468));
    // Qt treats equal minimum and maximum sizes as a fixed size. The maximise button is still
    // expected below, so the lock concerns dragging only.
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the edges must not be draggable";
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Ctl(f).optionsPanel->width(), 576);
    // The list gets what the options panel leaves: 862 - 576 = 286 pixels.
    EXPECT_EQ(Ctl(f).resultList->width(), 862 - 576);
    EXPECT_EQ(Ctl(f).rootGroup->height(), 50);
    EXPECT_EQ(Ctl(f).outputGroup->height(), 50);
    EXPECT_EQ(Ctl(f).attributeGroup->height(), 63);
    EXPECT_EQ(Ctl(f).typeGroup->height(), 63);
    // family() gives the name that was asked for, not the font found for it, so this holds on
    // systems without the font too. ChineseCaptionsHaveGlyphs checks what can really be drawn.
    EXPECT_EQ(f.font().family(), QString("宋体"));
    // pixelSize() is -1 for a font whose size was set in points, so this also requires the size to
    // be set in pixels.
    EXPECT_EQ(f.font().pixelSize(), 16);

    // The first of each pair is the objectName that findChild() looks up, not the C++ member name:
    // "readonlyBox" here is the readOnlyBox member elsewhere.
    const std::pair<const char*, const char*> captions[] = {
        {"startButton", "开始索引"},
        {"saveButton", "保存索引"},
        {"aboutButton", "关于"},
        {"rootChooseButton", "改变"},
        {"outputChooseButton", "改变"},
        {"readonlyBox", "只读"},
        {"archiveBox", "归档"},
        {"normalBox", "正常"},
        {"hiddenBox", "隐藏"},
        {"systemBox", "系统"},
        {"sparseBox", "共享"},
        {"compressedBox", "压缩"},
        {"encryptedBox", "加密"},
        {"subfoldersBox", "子目录"},
        {"notindexedBox", "不索引"},
        {"allFilesBox", "所有文件"},
        {"txtFilesBox", "txt文件"},
        {"docFilesBox", "doc文件"},
        {"htmlFilesBox", "html文件"},
        {"stripExtensionBox", "索引项去扩展名"},
        {"showAttributesBox", "索引项文件属性"},
        {"otherExtensionLabel", "其它扩展名文件"},
    };
    for (const auto& [name, caption] : captions) {
        SCOPED_TRACE(name);
        QWidget* control = f.findChild<QWidget*>(name);
        // A missing control ends the whole test here, so captions further down the table are not
        // checked until it is found.
        ASSERT_NE(control, nullptr);
        QString text;
        // QWidget has no text() of its own. Push buttons, tool buttons and check boxes share
        // QAbstractButton, and labels are handled apart; a control of another type would leave
        // text empty and fail the comparison.
        if (auto* b = qobject_cast<QAbstractButton*>(control)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(control)) text = l->text();
        EXPECT_EQ(text, QString::fromUtf8(caption));
    }
    const std::pair<QGroupBox*, const char*> groups[] = {
        {Ctl(f).rootGroup, "欲建立索引的总目录"},    {Ctl(f).outputGroup, "输出文件名及路径"},
        {Ctl(f).attributeGroup, "被索引的文件属性"}, {Ctl(f).typeGroup, "被索引的文件类型"},
        {Ctl(f).outputOptionsGroup, "输出选项"},     {Ctl(f).outputKindGroup, "输出文件类型"},
        {Ctl(f).numberingGroup, "索引项加序号"},
    };
    for (const auto& [group, caption] : groups) EXPECT_EQ(group->title(), QString::fromUtf8(caption));
    EXPECT_EQ(Ctl(f).outputKindGroup->items(), QStringList({"保存为Txt文件", "保存为Html文件", "保存为Word文件"}));
    EXPECT_EQ(Ctl(f).numberingGroup->items(), QStringList({"所有连续编号", "不加编号", "每项分目录分别编号"}));
    // Looking a control up by object name and reaching it through Ctl() must give the same widget,
    // not merely two with equal properties.
    EXPECT_EQ(f.findChild<QLineEdit*>("rootEdit"), Ctl(f).rootEdit);
    EXPECT_EQ(f.findChild<QListView*>("resultList"), Ctl(f).resultList);
    EXPECT_EQ(Ctl(f).startButton->palette().color(QPalette::ButtonText), QColor(0, 0x80, 0));
    // With uniform sizes the view measures one row and applies the result to the rest.
    // AMillionLinesShowAtOnce depends on this to lay out its rows quickly.
    EXPECT_TRUE(Ctl(f).resultList->uniformItemSizes());
    EXPECT_EQ(Ctl(f).resultList->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Assistive tools name each edit by its group or its label.
    EXPECT_EQ(Accessible(Ctl(f).rootEdit), QString("欲建立索引的总目录"));
    EXPECT_EQ(Accessible(Ctl(f).outputEdit), QString("输出文件名及路径"));
    EXPECT_EQ(Accessible(Ctl(f).otherExtensionEdit), QString("其它扩展名文件"));
}

// "宋体" does not exist on Linux; its substitutes must draw every caption's characters.
TEST(MainWindow, ChineseCaptionsHaveGlyphs) {
    Window w;
    // Qt keeps the names in lower case.
    const QStringList substitutes{"ar pl uming cn", "noto serif cjk sc"};
    // The substitution table belongs to the application, not to a font or window, so it is read
    // with a static call. Both the Chinese and the English name of the font need an entry, and the
    // order of the list is the order of preference.
    EXPECT_EQ(QFont::substitutes(QString("宋体")), substitutes);
    EXPECT_EQ(QFont::substitutes("SimSun"), substitutes);
    const QFontMetrics metrics(w.form.font());
    QString missing;
    // findChildren() descends through all levels, so captions inside the group boxes are included.
    // A widget of none of the three types below leaves text empty and adds nothing.
    for (QWidget* child : w.form.findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(child)) text = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(child)) text = g->title();
        if (auto* l = qobject_cast<QLabel*>(child)) text = l->text();
        for (QChar c : text)
            if (!metrics.inFont(c)) missing += c;
    }
    // The characters are collected instead of failing at the first one, so a failure prints every
    // character that has no glyph.
    EXPECT_EQ(missing, QString()) << "install fonts-arphic-uming";
}

TEST(MainWindow, MaximisingWidensOnlyTheList) {
    Window w;
    MainWindow& f = w.form;
    f.show();
    f.setWindowState(Qt::WindowMaximized);
    // The state change reaches the window through events, so they are processed before any width
    // is read.
    QApplication::processEvents();
    // The screen must be wider than the normal window; otherwise the width checks below would
    // prove nothing about widening.
    ASSERT_GT(f.width(), 862);
    EXPECT_EQ(Ctl(f).optionsPanel->width(), 576);
    // The list takes all of the extra width: a window 1920 wide would give it 1920 - 576 = 1344.
    EXPECT_EQ(Ctl(f).resultList->width(), f.width() - 576);
    f.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_EQ(f.size(), QSize(862, 468));
    // The fixed size must be back in force once the window returns to normal, or its edges could
    // be dragged after a maximise.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
}

// Each of the nine boxes adds or removes exactly its own kind, whatever the others hold.
TEST(MainWindow, EachAttributeBoxUpdatesItsOwnKind) {
    Window w;
    MainWindow& f = w.form;
    const std::pair<QCheckBox*, K> boxes[] = {
        {Ctl(f).readOnlyBox, K::ReadOnly},     {Ctl(f).archiveBox, K::Archive},
        {Ctl(f).normalBox, K::Normal},         {Ctl(f).hiddenBox, K::Hidden},
        {Ctl(f).systemBox, K::System},         {Ctl(f).sparseBox, K::Sparse},
        {Ctl(f).compressedBox, K::Compressed}, {Ctl(f).encryptedBox, K::Encrypted},
        {Ctl(f).notIndexedBox, K::NotIndexed},
    };
    for (const auto& [box, kind] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        const AttributeSet before = f.allowedAttributes();
        // Both possible results are worked out from the set before the click, so the loop need not
        // know whether a box starts checked. For a kind already in the set, on equals before and
        // off lacks just that kind.
        AttributeSet on = before, off = before;
        on.insert(kind);
        off.remove(kind);
        box->click();
        EXPECT_EQ(f.allowedAttributes(), box->isChecked() ? on : off);
        // The second click puts the box back, so the next box starts from the same set, and both
        // directions have been checked for this one.
        box->click();
        EXPECT_EQ(f.allowedAttributes(), box->isChecked() ? on : off);
        EXPECT_EQ(f.readIndexOptions().AllowedAttributes, f.allowedAttributes());
    }
    // Everything checked, then the type and output boxes change nothing of the set.
    for (const auto& [box, kind] : boxes) box->setChecked(true);
    EXPECT_EQ(f.allowedAttributes(), (AttributeSet{K::ReadOnly, K::Archive, K::Normal, K::Hidden, K::System, K::Sparse,
                                                   K::Compressed, K::Encrypted, K::NotIndexed}));
    Ctl(f).subfoldersBox->click();
    Ctl(f).allFilesBox->click();
    // 0x3557 has nine bits set, matching the nine kinds just compared. The two clicks above belong
    // to other options and must not add or remove a bit.
    EXPECT_EQ(f.allowedAttributes().bits(), 0x3557);
}

TEST(MainWindow, RunReadsTheOtherOptionsFromTheControls) {
    Window w;
    MainWindow& f = w.form;
    // click() toggles, so the expected values below are the opposite of the starting ones: a box
    // that begins checked, such as this one, is expected to read false.
    Ctl(f).subfoldersBox->click();
    Ctl(f).stripExtensionBox->click();
    Ctl(f).showAttributesBox->click();
    // Index 2 is the third entry of the numbering group, which must map to Numbering::PerFolder.
    Ctl(f).numberingGroup->setItemIndex(2);
    Ctl(f).allFilesBox->click();
    Ctl(f).txtFilesBox->click();
    Ctl(f).docFilesBox->click();
    Ctl(f).htmlFilesBox->click();
    Ctl(f).otherExtensionEdit->setText(" pdf ");
    const IndexOptions o = f.readIndexOptions();
    EXPECT_FALSE(o.IncludeSubfolders);
    EXPECT_TRUE(o.StripExtension);
    EXPECT_TRUE(o.ShowAttributes);
    EXPECT_EQ(o.Numbering, Numbering::PerFolder);
    EXPECT_FALSE(o.AllFiles);
    EXPECT_TRUE(o.TxtFiles && o.DocFiles && o.HtmlFiles);
    // The spaces survive: the window hands the text on as typed and does not trim it.
    EXPECT_EQ(o.OtherExtension, " pdf ");
}

TEST(MainWindow, OutputPathFollowsTheRootFolder) {
    struct Case {
        const char* output;
        const char* root;
        const char* expected;
    };
    // The name is whatever follows the last "/" of the output, and it is joined to the root with
    // exactly one "/". So "/data" and "/data/" both give "/data/list.txt", an output of "/out/"
    // has an empty name and gives "/data/", and an empty root gives "/list.txt".
    const Case cases[] = {
        {"/out/list.txt", "/data", "/data/list.txt"},
        {"/out/list.txt", "/data/", "/data/list.txt"},
        {"list.txt", "/data", "/data/list.txt"},
        {"/out/", "/data", "/data/"},
        // Only "/" separates on Linux.
        {"C:\\out\\list.txt", "/data", "/data/C:\\out\\list.txt"},
        {"/out/a:b\\c.txt", "/x", "/x/a:b\\c.txt"},
        {"/out/list.txt", "", "/list.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        // A new window for each case keeps the name left by one case out of the next.
        Window w;
        // The output has to be set first, because it is the change of the root that rewrites it.
        // In the other order the edit would simply hold c.output.
        Ctl(w.form).outputEdit->setText(c.output);
        Ctl(w.form).rootEdit->setText(c.root);
        EXPECT_EQ(Ctl(w.form).outputEdit->text(), QString(c.expected));
    }

    // Every keystroke moves it again, keeping the name.
    Window w;
    Ctl(w.form).outputEdit->setText("/out/list.txt");
    // Clearing the root already counts as a change and leaves "/list.txt"; the inserts then lead
    // through "/d/list.txt" to "/da/list.txt". The name must survive the empty root in between.
    Ctl(w.form).rootEdit->clear();
    for (QChar c : QStringLiteral("/da")) Ctl(w.form).rootEdit->insert(c);
    EXPECT_EQ(Ctl(w.form).outputEdit->text(), "/da/list.txt");
    // The remembered name follows the output edit, having started as the default one.
    EXPECT_EQ(w.form.outputFileName, "list.txt");
}

TEST(MainWindow, FolderDialog) {
    Window w;
    MainWindow& f = w.form;
    const QString start = f.rootFolder;

    // Cancelled after typing: the remembered folder comes back, and the output with it.
    Ctl(f).outputEdit->setText("/out/list.txt");
    Ctl(f).rootEdit->setText("/typed");
    // folderAnswer is still unset, which stands for a cancelled dialog. The dialog opens on the
    // remembered folder and not on "/typed", since typing does not change rootFolder.
    f.chooseRootFolder();
    EXPECT_EQ(w.dialogs->folderStarts, QStringList({start}));
    EXPECT_EQ(f.rootFolder, start);
    EXPECT_EQ(Ctl(f).rootEdit->text(), start);
    // Restoring the root edit rewrites the output like any other change of root: "/out/list.txt"
    // became "/typed/list.txt" and now moves to the start folder.
    EXPECT_EQ(Ctl(f).outputEdit->text(), start + "/list.txt");

    // Confirmed: the chosen folder is remembered and the next dialog opens on it.
    w.dialogs->folderAnswer = "/picked";
    f.chooseRootFolder();
    EXPECT_EQ(f.rootFolder, "/picked");
    EXPECT_EQ(Ctl(f).rootEdit->text(), "/picked");
    EXPECT_EQ(Ctl(f).outputEdit->text(), "/picked/list.txt");
    // Back to cancelling: this call is made only to record which folder the dialog opens on.
    w.dialogs->folderAnswer.reset();
    f.chooseRootFolder();
    EXPECT_EQ(w.dialogs->folderStarts.last(), "/picked");

    // After the save dialog moved the output away, a cancelled folder dialog changes
    // nothing: rootEdit already holds the remembered folder.
    w.dialogs->saveAnswer = "/elsewhere/out.txt";
    f.chooseOutputFile();
    EXPECT_EQ(Ctl(f).outputEdit->text(), "/elsewhere/out.txt");
    // A QLineEdit given the text it already holds emits no textChanged, so putting "/picked" back
    // does not pull the output away from "/elsewhere".
    f.chooseRootFolder();
    EXPECT_EQ(Ctl(f).rootEdit->text(), "/picked");
    EXPECT_EQ(Ctl(f).outputEdit->text(), "/elsewhere/out.txt");
    EXPECT_TRUE(w.dialogs->boxes.empty());
}

TEST(MainWindow, SaveDialog) {
    Window w;
    MainWindow& f = w.form;
    Ctl(f).rootEdit->setText("/typed/root");
    const QString before = Ctl(f).outputEdit->text();
    f.chooseOutputFile();
    ASSERT_EQ(w.dialogs->saveRequests.size(), 1u);
    // A reference into the recorded requests, so it is read only before the next
    // chooseOutputFile(), which can add a request and move the elements.
    const SaveDialogSettings& s = w.dialogs->saveRequests[0];
    // Unlike the folder dialog, this one opens on the text of the root edit, even when that was
    // typed and never confirmed.
    EXPECT_EQ(s.initialDir, "/typed/root");
    EXPECT_EQ(s.title, QString("哈哈哈哈"));
    EXPECT_EQ(s.fileName, QString("索引文件"));
    EXPECT_EQ(s.defaultSuffix, "txt");
    EXPECT_EQ(Ctl(f).outputEdit->text(), before) << "a cancelled dialog changes nothing";

    w.dialogs->saveAnswer = "/chosen/name.htm";
    f.chooseOutputFile();
    EXPECT_EQ(Ctl(f).outputEdit->text(), "/chosen/name.htm");
    // The link runs one way: choosing an output file leaves the root as it was.
    EXPECT_EQ(Ctl(f).rootEdit->text(), "/typed/root");
}

TEST(MainWindow, RunFillsTheListAndStatusLine) {
    FixtureTree t;
    t.file("Root/a.txt");
    t.file("Root/b.doc");
    t.file("Root/Sub/c.txt");
    const QString root = t.rootText() + "/Root";
    Window w;
    MainWindow& f = w.form;

    // A root without a drive part is refused: lists empty, status untouched.
    Ctl(f).rootEdit->setText("relative/folder");
    f.startIndexing();
    f.waitUntilIdle();
    ASSERT_EQ(w.dialogs->boxes.size(), 1u);
    EXPECT_EQ(w.dialogs->boxes[0].title, "Vellomar");
    EXPECT_EQ(w.dialogs->boxes[0].text, QString("路径非法"));
    // A refused path is shown without an icon, while errors thrown by the engine use
    // MessageIcon::Error, as the next test shows.
    EXPECT_EQ(w.dialogs->boxes[0].icon, MessageIcon::None);
    EXPECT_FALSE(w.dialogs->boxes[0].busyCursor) << "a box must take the pointer as usual";
    // Override cursors form a stack, and nullptr means it is empty, so each one set during the run
    // must have been taken off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left behind";
    EXPECT_EQ(f.statusText(), "1212212");
    EXPECT_EQ(Ctl(f).resultList->model()->rowCount(), 0);

    Ctl(f).rootEdit->setText(root);
    f.startIndexing();
    f.waitUntilIdle();
    EXPECT_EQ(w.dialogs->boxes.size(), 1u);
    EXPECT_EQ(f.statusText(), QString("索引完毕"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The six are the summary, a header for Root, its two files, a header for Sub and its one
    // file.
    ASSERT_EQ(f.indexLines().count(), 6);  // summary, a, b, Sub header, c ... as the engine lays them out
    EXPECT_EQ(w.rows(), f.indexLines().toStringList());
    // The file count covers the whole tree: a.txt and b.doc in Root plus c.txt in Sub make three.
    EXPECT_EQ(w.rows().first(), "[" + root + QString("]下的子目录共1个，文件共3个"));
    // Keys and lines run in parallel, one key for each line, headers included.
    EXPECT_EQ(f.indexKeys().count(), f.indexLines().count());

    // The hint is the focused line, and goes with the list.
    Ctl(f).resultList->setCurrentIndex(Ctl(f).resultList->model()->index(2, 0));
    EXPECT_EQ(Ctl(f).resultList->toolTip(), w.rows().at(2));
    Ctl(f).resultList->setCurrentIndex(QModelIndex());
    EXPECT_EQ(Ctl(f).resultList->toolTip(), QString());
    // Leaves a line focused, so the next run has to replace a list that has a current line.
    Ctl(f).resultList->setCurrentIndex(Ctl(f).resultList->model()->index(1, 0));

    // A second run replaces the list; a refused one empties it and keeps the status.
    f.startIndexing();
    f.waitUntilIdle();
    EXPECT_EQ(w.rows(), f.indexLines().toStringList());
    EXPECT_EQ(w.rows().size(), 6);
    Ctl(f).rootEdit->setText("x");
    f.startIndexing();
    f.waitUntilIdle();
    // Boxes pile up over the test: one from the first refusal, none from the two good runs, and
    // one from this refusal.
    EXPECT_EQ(w.dialogs->boxes.size(), 2u);
    EXPECT_TRUE(f.indexLines().isEmpty());
    EXPECT_TRUE(f.indexKeys().isEmpty());
    EXPECT_EQ(Ctl(f).resultList->model()->rowCount(), 0);
    EXPECT_EQ(Ctl(f).resultList->toolTip(), QString());
    EXPECT_EQ(f.statusText(), QString("索引完毕"));
}

TEST(MainWindow, EngineErrorGoesToTheDefaultErrorBox) {
    FixtureTree t;
    Window w;
    MainWindow& f = w.form;
    // An absolute path gets past the check that refuses "relative/folder", so the failure comes
    // from the engine when the folder turns out not to exist.
    Ctl(f).rootEdit->setText(t.rootText() + "/missing");
    f.startIndexing();
    f.waitUntilIdle();
    ASSERT_EQ(w.dialogs->boxes.size(), 1u);
    const RecordedBox& box = w.dialogs->boxes[0];
    EXPECT_EQ(box.title, "Vellomar");
    EXPECT_EQ(box.text, "The specified path was not found.");
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_FALSE(box.busyCursor) << "the busy cursor must be gone before the box";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The window stays usable.
    t.file("ok/a.txt");
    Ctl(f).rootEdit->setText(t.rootText() + "/ok");
    f.startIndexing();
    f.waitUntilIdle();
    EXPECT_EQ(f.statusText(), QString("索引完毕"));
    EXPECT_EQ(Ctl(f).resultList->model()->rowCount(), f.indexLines().count());
}

TEST(MainWindow, DefaultErrorBoxAddsAClosingDot) {
    // Only the last character decides. Letters, Chinese characters and "/" get a dot; ".", "-",
    // "," and "!" do not, and an empty text stays empty. In the last case the full stop in the
    // middle does not count, because the text ends in a letter.
    const std::pair<const char*, const char*> cases[] = {
        {"Disk full", "Disk full."},
        {"Done.", "Done."},
        {"a-", "a-"},
        {"a,", "a,"},
        {"x/", "x/."},
        {"", ""},
        {"路径", "路径."},
        {"End!", "End!"},
        {"Cannot open file \"/r/Readme.txt\". Permission denied",
         "Cannot open file \"/r/Readme.txt\". Permission denied."},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(WithClosingDot(QString::fromUtf8(text)), QString::fromUtf8(shown));

    FakeDialogs dialogs;
    // A standard exception and an AppError take the same route to the box, and neither leaves
    // RunGuarded. The third call throws nothing and must add no box, hence two boxes from three
    // calls.
    RunGuarded(dialogs, nullptr, [] { throw std::runtime_error("plain failure"); });
    RunGuarded(dialogs, nullptr, [] { throw AppError("already ends."); });
    RunGuarded(dialogs, nullptr, [] {});
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, "plain failure.");
    EXPECT_EQ(dialogs.boxes[1].text, "already ends.");
    for (const RecordedBox& b : dialogs.boxes) {
        EXPECT_EQ(b.title, "Vellomar");
        EXPECT_EQ(b.icon, MessageIcon::Error);
    }
}

TEST(MainWindow, SaveWritesTheIndexOrSaysWhyNot) {
    FixtureTree t;
    t.file("Root/a.txt");
    Window w;
    MainWindow& f = w.form;
    Ctl(f).rootEdit->setText(t.rootText() + "/Root");
    Ctl(f).outputEdit->setText(t.rootText() + "/Root/list.txt");

    // No run has been made, so there are no lines to save. That is reported in the status line
    // alone; boxes is still expected to be empty further down.
    f.saveIndex();
    f.waitUntilIdle();
    EXPECT_EQ(f.statusText(), QString("无内容，未保存"));

    f.startIndexing();
    f.waitUntilIdle();
    f.saveIndex();
    f.waitUntilIdle();
    // The save puts its own extension in place of the typed one: "list.txt" is written as
    // "list.Txt", a different name where the file system is case-sensitive.
    EXPECT_TRUE(QFile::exists(t.rootText() + "/Root/list.Txt"));
    // Checks only that the save replaced the text left by the run, not what it says.
    EXPECT_NE(f.statusText(), QString("索引完毕"));
    EXPECT_TRUE(w.dialogs->boxes.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // No office exporter: the user is told, in the error-type dialog.
    Ctl(f).outputKindGroup->setItemIndex(2);
    // Window passes no exporter to its form, so choosing the Word kind has nothing to hand the
    // lines to.
    f.saveIndex();
    f.waitUntilIdle();
    ASSERT_EQ(w.dialogs->boxes.size(), 1u);
    EXPECT_EQ(w.dialogs->boxes[0].title, "Error");
    EXPECT_EQ(w.dialogs->boxes[0].text, QString("word可能未安装"));
    EXPECT_EQ(w.dialogs->boxes[0].icon, MessageIcon::Error);
    // Emptied so that the count below covers the next save alone.
    w.dialogs->boxes.clear();
    // Without the switch back to text, the next save would stop at the missing exporter and never
    // try to create the file.
    Ctl(f).outputKindGroup->setItemIndex(0);

    // A file that cannot be created ends the save in the default error box.
    Ctl(f).outputEdit->setText(t.rootText() + "/no/such/folder/list.txt");
    f.saveIndex();
    f.waitUntilIdle();
    ASSERT_EQ(w.dialogs->boxes.size(), 1u);
    EXPECT_EQ(w.dialogs->boxes[0].icon, MessageIcon::Error);
    // Only the start is compared, since the location of the fixture tree is not fixed.
    EXPECT_TRUE(w.dialogs->boxes[0].text.startsWith("Cannot create file")) << w.dialogs->boxes[0].text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The window hands its exporter the output path and its lines.
TEST(MainWindow, SaveAsWordGoesToTheExporter) {
    // Copies what it is given into variables of the test. The window takes ownership of the
    // exporter, so the results must live outside it; they are declared before the window and
    // therefore outlive it.
    struct RecordingExporter : WordExporter {
        QString* file;
        QStringList* lines;
        bool SaveAsWordDocument(const QString& fileName, const IndexList& l) override {
            *file = fileName;
            *lines = l.toStringList();
            // Reporting success is what leads to the success text checked in the status line
            // below.
            return true;
        }
    };
    QString file;
    QStringList lines;
    auto exporter = std::make_unique<RecordingExporter>();
    exporter->file = &file;
    exporter->lines = &lines;
    FixtureTree t;
    t.file("Root/a.txt");
    auto dialogs = std::make_shared<FakeDialogs>();
    // After the move the local pointer is empty, which is why file and lines were attached
    // beforehand.
    MainWindow f(dialogs, std::move(exporter));
    Ctl(f).rootEdit->setText(t.rootText() + "/Root");
    f.startIndexing();
    f.waitUntilIdle();
    Ctl(f).outputKindGroup->setItemIndex(2);
    f.saveIndex();
    f.waitUntilIdle();
    // The output was never typed: setting the root moved the default name into Root, and the save
    // replaced ".Txt" with ".Doc".
    EXPECT_EQ(file, t.rootText() + QString("/Root/索引文件.Doc"));
    EXPECT_EQ(lines, f.indexLines().toStringList());
    EXPECT_EQ(f.statusText(), QString("Word索引文件保存成功"));
    EXPECT_TRUE(dialogs->boxes.empty());
}

// The list shows a million lines at once: rows are read in place and laid out uniformly.
TEST(MainWindow, AMillionLinesShowAtOnce) {
    Window w;
    MainWindow& f = w.form;
    constexpr int Lines = 1'000'000;
    IndexList lines;
    for (int i = 0; i < Lines; ++i) lines.append(QString::number(i) + QString("．文件.txt"));
    f.show();
    // Hands the lines straight to the window, so neither a folder tree nor a run is needed.
    f.showLines(lines);
    ASSERT_EQ(Ctl(f).resultList->model()->rowCount(), Lines);
    Ctl(f).resultList->scrollToBottom();
    // The view may put off its layout and scrolling, so pending events are handled before any
    // position is read.
    QApplication::processEvents();
    const QModelIndex last = Ctl(f).resultList->model()->index(Lines - 1, 0);
    // visualRect() is in viewport coordinates, so an overlap with the viewport's rectangle means
    // that at least part of the last row is on screen.
    EXPECT_TRUE(Ctl(f).resultList->viewport()->rect().intersects(Ctl(f).resultList->visualRect(last)));
    EXPECT_EQ(last.data().toString(), QString("999999．文件.txt"));
    Ctl(f).resultList->setCurrentIndex(last);
    EXPECT_EQ(Ctl(f).resultList->toolTip(), QString("999999．文件.txt"));
}
