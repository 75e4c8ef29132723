#include "FixtureTree.h"
#include "ReadmeText.h"
#include "AboutDialog.h"
#include "MainWindow.h"
#include "UiTestSupport.h"
#include "VersionInfo.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

const QString InitialNotes = QString::fromUtf8(
    "1.0.0 能够索引的文件属性可以是只读、归档、正常和子\n"
    "目录，不能包含隐藏、系统、临时、连接档属性。输出为\n"
    "文本文件。\n");

// The notes the dialog shows for a root folder, and the boxes it raised.
struct Shown {
    QString notes;
    std::vector<RecordedBox> boxes;
};

Shown AboutFor(const QString& root) {
    FakeDialogs dialogs;
    AboutDialog box(root, dialogs);
    return {box.notesEdit->toPlainText(), dialogs.boxes};
}

// An ELF note holding `version` as the program's build stamps it.
QByteArray VersionNoteBytes(const quint32 (&version)[4]) {
    QByteArray note;
    auto word = [&](quint32 v) { note.append(reinterpret_cast<const char*>(&v), 4); };
    word(9);
    word(16);
    word(VersionNoteType);
    note.append("Vellomar\0\0\0\0", 12);
    for (quint32 v : version) word(v);
    return note;
}

bool RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(AboutBox, LayoutAndCaptions) {
    FakeDialogs dialogs;
    AboutDialog box(QDir::currentPath(), dialogs);
    EXPECT_EQ(box.windowTitle(), QString("关于"));
    EXPECT_EQ(box.size(), QSize(443, 395));
    EXPECT_EQ(box.font().pixelSize(), 15);
    EXPECT_EQ(box.infoPanel->height(), 185);
    EXPECT_EQ(box.notesEdit->height(), 147);
    EXPECT_TRUE(box.notesEdit->isReadOnly());
    EXPECT_EQ(box.programName->text(), "Vellomar");
    EXPECT_EQ(box.notesLabel->text(), QString("版本说明："));
    EXPECT_EQ(box.okButton->text(), "ok");
    EXPECT_EQ(box.programIcon->size(), QSize(82, 87));
    const QPixmap picture = box.programIcon->pixmap();
    ASSERT_FALSE(picture.isNull()) << "picture resource missing or not decodable";
    EXPECT_EQ(picture.size(), QSize(133, 146));

    box.show();
    box.okButton->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
}

// The test program carries no version note, so it reads as the fallback.
TEST(AboutBox, VersionOfAProgramWithoutNote) {
    EXPECT_EQ(GetVersionText(), "0.0.0.0");
    FakeDialogs dialogs;
    AboutDialog box(QDir::currentPath(), dialogs);
    EXPECT_EQ(box.versionLabel->text(), QString("版本：0.0.0.0"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(AboutBox, VersionStampedIntoAnExecutable) {
    // The program as built carries the project's version.
    EXPECT_EQ(ReadVersionNote(VELLOMAR_PROGRAM), QString(VELLOMAR_VERSION));

    QTemporaryDir dir;
    const QString notePath = dir.filePath("note.bin");
    WriteBytes(notePath, VersionNoteBytes({1, 3, 4900, 9013}));
    const QString section = QString::fromLatin1(VersionNoteSection);
    struct Case {
        const char* name;
        QString source;
        const char* operation;
    };
    const Case cases[] = {
        {"a program without the note gets one", QFile::symLinkTarget("/proc/self/exe"), "--add-section"},
        {"the program's own note is replaced", QString(VELLOMAR_PROGRAM), "--update-section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = dir.filePath("copy");
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(c.source, copy));
        ASSERT_TRUE(RunTool("objcopy", {c.operation, section + "=" + notePath, copy})) << "objcopy failed";
        EXPECT_EQ(ReadVersionNote(copy), QString("1.3.4900.9013"));
    }

    // Files that are no ELF or cut short have no version.
    WriteBytes(dir.filePath("text"), "not a program\n");
    EXPECT_EQ(ReadVersionNote(dir.filePath("text")), std::nullopt);
    QFile program(VELLOMAR_PROGRAM);
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    WriteBytes(dir.filePath("cut"), program.read(4096));
    EXPECT_EQ(ReadVersionNote(dir.filePath("cut")), std::nullopt);
    EXPECT_EQ(ReadVersionNote(dir.filePath("absent")), std::nullopt);
}

TEST(AboutBox, ReadmeReplacesTheNotes) {
    const QString text = QString::fromUtf8("版本 2.0\n新的说明");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
    };
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"UTF-16 LE with its mark",
         "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), text},
        {"UTF-16 BE with its mark",
         [&] {
             QByteArray b("\xFE\xFF");
             for (QChar c : text) {
                 b.append(char(c.unicode() >> 8));
                 b.append(char(c.unicode() & 0xFF));
             }
             return b;
         }(),
         text},
        {"CR LF lines, one final line end", "one\r\ntwo\r\n", "one\ntwo"},
        {"an empty file empties the notes", "", ""},
        {"a blank last line stays", "a\n\n", "a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree t;
        WriteBytes(t.rootText() + "/Readme.txt", c.bytes);
        const Shown shown = AboutFor(t.rootText());
        EXPECT_EQ(shown.notes, c.shown);
        EXPECT_TRUE(shown.boxes.empty());
    }
}

TEST(AboutBox, NotesStayWithoutAReadableReadme) {
    FixtureTree t;
    EXPECT_EQ(AboutFor(t.rootText()).notes, InitialNotes);
    EXPECT_EQ(AboutFor(t.rootText() + "/").notes, InitialNotes);

    // A folder named Readme.txt is no file.
    t.folder("Readme.txt");
    Shown shown = AboutFor(t.rootText());
    EXPECT_EQ(shown.notes, InitialNotes);
    EXPECT_TRUE(shown.boxes.empty());

    // No file at all is no error.
    EXPECT_FALSE(ReadFileHead("/nonexistent/Readme.txt", ReadmeLimit).has_value());

    if (RunningAsRoot()) GTEST_SKIP() << "root opens unreadable files";
    FixtureTree locked;
    locked.file("Readme.txt", "secret");
    locked.chmod("Readme.txt", 0);
    shown = AboutFor(locked.rootText());
    EXPECT_EQ(shown.notes, InitialNotes);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].title, "Vellomar");
    EXPECT_EQ(shown.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(shown.boxes[0].text, "Cannot open file \"" + locked.rootText() + "/Readme.txt\". Permission denied.");
}

TEST(AboutBox, TextWithoutMarkIsInTheLocaleCharset) {
    const QString chinese = QString::fromUtf8("中文说明");
    EXPECT_EQ(DecodeReadme(chinese.toUtf8(), "UTF-8"), chinese);
    // 中文 in GB18030, as a Chinese Windows or a zh_CN.GB18030 locale writes it.
    EXPECT_EQ(DecodeReadme(QByteArray("\xD6\xD0\xCE\xC4\r\n"), "GB18030"), QString::fromUtf8("中文"));
    EXPECT_EQ(DecodeReadme(QByteArray("caf\xE9"), "ISO-8859-1"), QString::fromUtf8("café"));
    // Bytes the charset cannot decode do not stop the rest.
    EXPECT_EQ(DecodeReadme(QByteArray("a\xFF"
                                      "b"),
                           "ASCII"),
              QString("a") + QChar::ReplacementCharacter + "b");
    // A mark wins over the locale.
    EXPECT_EQ(DecodeReadme("\xEF\xBB\xBF" + chinese.toUtf8(), "GB18030"), chinese);
}

// The dialog opened from the window looks in the folder last confirmed in the folder dialog,
// not in one typed into the edit.
TEST(AboutBox, ReadmeComesFromTheRememberedRootFolder) {
    FixtureTree t;
    t.file("picked/Readme.txt", "picked notes");
    t.file("typed/Readme.txt", "typed notes");
    auto dialogs = std::make_shared<FakeDialogs>();
    MainWindow form(dialogs);
    QString notes;
    QString version;
    dialogs->onModal = [&](QDialog& d) {
        auto& about = dynamic_cast<AboutDialog&>(d);
        notes = about.notesEdit->toPlainText();
        version = about.versionLabel->text();
        EXPECT_EQ(about.parentWidget(), &form);
    };

    dialogs->folderAnswer = t.rootText() + "/picked";
    form.chooseRootFolder();
    Ctl(form).rootEdit->setText(t.rootText() + "/typed");
    form.showAbout();
    EXPECT_EQ(dialogs->modals, 1);
    EXPECT_EQ(notes, "picked notes");
    EXPECT_EQ(version, QString("版本：0.0.0.0"));
    EXPECT_TRUE(dialogs->boxes.empty());
}
