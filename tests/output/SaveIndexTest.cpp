/*
 * Runs SaveIndex on temporary folders and checks what the view was told, what the Word exporter
 * was handed and which files and bytes ended up on disk. The lists to save are small literals or
 * come from BuildIndex, so refused and broken-off runs are covered too. View and exporter are
 * fakes that record their calls, and the tests compare the whole record, so an extra message fails
 * as surely as a lost one. Where the expected bytes depend on the locale, a LocaleScope must be in
 * place before the save.
 */
#include "FakeWordExporter.h"
#include "FixtureTree.h"
#include "IndexBuilder.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "QuietIndexView.h"
#include "RecordingSaveView.h"
#include "SaveIndex.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// An entry of view.calls joins the kind of call and its text: "status:" for the status line,
// "message:" for a box, "error:" for the missing office. One comparison thus covers kind, text and
// order.
const QString NothingToSave = U(u"status:无内容，未保存");

// For root "/r" this gives the totals line "[/r]…", the folder heading "0．[/r]…" and two entries
// that match its count of 2. The names hold &, < and >, which must reach the Word exporter
// unescaped.
QStringList SmallIndex(const QString& root) {
    return {"[" + root + U(u"]下的子目录共0个，文件共2个"), U(u"0．[") + root + U(u"]下的文件共2个"),
            U(u"  1．a&b.txt"), U(u"  2．<i>.doc")};
}

}  // namespace

// The extension written is exactly ".Txt", ".htm" or ".Doc", whatever the output edit holds;
// a dot in a folder name is not an extension.
TEST(SaveIndex, ExtensionsAreReplacedExactly) {
    LocaleScope locale(LocaleScope::Utf8Name);
    // Just the part after the file name's last dot is replaced, so list.tar.gz becomes
    // list.tar.Txt. Case counts as well: out.txt is written as out.Txt. Both names are relative to
    // the fixture's root, and status leaves out the "status:" prefix.
    struct Case {
        OutputKind kind;
        const char16_t* typed;
        const char16_t* written;
        const char16_t* status;
    } cases[] = {
        {OutputKind::Text, u"out", u"out.Txt", u"Txt索引文件保存成功"},
        {OutputKind::Text, u"my.dir/out", u"my.dir/out.Txt", u"Txt索引文件保存成功"},
        {OutputKind::Text, u"list.tar.gz", u"list.tar.Txt", u"Txt索引文件保存成功"},
        {OutputKind::Text, u"索引文件.Txt", u"索引文件.Txt", u"Txt索引文件保存成功"},
        {OutputKind::Text, u"out.txt", u"out.Txt", u"Txt索引文件保存成功"},
        {OutputKind::Html, u"索引文件.Txt", u"索引文件.htm", u"Html索引文件保存成功"},
        {OutputKind::Html, u"my.dir/out", u"my.dir/out.htm", u"Html索引文件保存成功"},
        {OutputKind::Word, u"索引文件.Txt", u"索引文件.Doc", u"Word索引文件保存成功"},
        {OutputKind::Word, u"my.dir/list.tar.gz", u"my.dir/list.tar.Doc", u"Word索引文件保存成功"},
    };
    for (const Case& c : cases) {
        const QString typed = U(c.typed);
        SCOPED_TRACE(typed.toStdString());
        // A new tree for each case keeps one case's file out of the next one's listing. The folder
        // my.dir has to exist beforehand, as a save creates no folders.
        FixtureTree t;
        t.folder("my.dir");
        const IndexList lines = ListOf(SmallIndex(t.rootText()));
        IndexKeyList keys;
        RecordingSaveView view;
        // The exporter is passed for text and page too, so that its count of 0 below shows they
        // leave it alone.
        FakeWordExporter word(FakeWordExporter::Answer::Saved);
        SaveIndex(c.kind, t.rootText() + "/" + typed, lines, keys, view, &word);

        const QString written = t.rootText() + "/" + U(c.written);
        EXPECT_EQ(view.calls, QStringList{"status:" + U(c.status)});
        if (c.kind == OutputKind::Word) {
            EXPECT_EQ(word.file, written);
            EXPECT_EQ(word.received, lines.toStringList());
            EXPECT_EQ(FolderNames(t.root()), QStringList{"my.dir"});
        } else {
            EXPECT_EQ(word.calls, 0);
            EXPECT_TRUE(QFileInfo(written).isFile());
            // The first path part decides what the root must list: my.dir/out.htm gives my.dir,
            // which is in the list already, while out.Txt gives a second name. The list is sorted
            // because QStringList equality depends on order.
            const QString top = U(c.written).section('/', 0, 0);
            QStringList names{"my.dir"};
            if (top != "my.dir") names << top;
            names.sort();
            EXPECT_EQ(FolderNames(t.root()), names);
        }
    }
}

// The text file holds the index lines; the page replaces the keys list and is written from
// it, declaring the character set its bytes are in.
TEST(SaveIndex, TextAndPageContentsUnderEachLocale) {
    // bom is what the UTF-8 file starts with and is empty for GBK, which has no mark. charset is
    // the name the page declares: gb2312, although the locale is zh_CN.GBK.
    struct LocaleCase {
        bool gbk;
        const char* bom;
        const char* charset;
    } cases[] = {{false, "\xEF\xBB\xBF", "utf-8"}, {true, "", "gb2312"}};
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.charset);
        if (c.gbk && LocaleScope::GbkLocPath().empty()) {
            ADD_FAILURE() << "localedef could not build zh_CN.GBK";
            continue;
        }
        LocaleScope locale(c.gbk ? LocaleScope::GbkName : LocaleScope::Utf8Name,
                           c.gbk ? LocaleScope::GbkLocPath() : "");
        ASSERT_TRUE(locale.active());
        FixtureTree t;
        IndexList lines = ListOf({U(u"[/r]下的子目录共0个，文件共1个"), U(u"0．[/r]下的文件共1个"), "  1．a&b"});
        // Three keys go in. The text save must leave all three, and the page save must replace
        // them with five lines: the head, one for each of the three index lines, and the closing
        // tags.
        IndexKeyList keys = IndexKeyList::fromStringList({"AllFile", "Directory", "/r/a&b"});
        RecordingSaveView view;
        const QString out = t.rootText() + U(u"/索引文件.Txt");

        SaveIndex(OutputKind::Text, out, lines, keys, view, nullptr);
        // The literal is cut after some \x escapes because such an escape takes in every hex digit
        // that follows: "\xB2" joined to "0" would read as \xB20, and "\xAE" would swallow the a
        // of a&b.
        const std::string gbkText =
            "[/r]\xCF\xC2\xB5\xC4\xD7\xD3\xC4\xBF\xC2\xBC\xB9\xB2"
            "0\xB8\xF6\xA3\xAC\xCE\xC4\xBC\xFE\xB9\xB2"
            "1\xB8\xF6\r\n"
            "0\xA3\xAE[/r]\xCF\xC2\xB5\xC4\xCE\xC4\xBC\xFE\xB9\xB2"
            "1\xB8\xF6\r\n  1\xA3\xAE"
            "a&b\r\n";
        // join puts CRLF between the lines, and the extra one ends the last line.
        const QByteArray utf8Text = (lines.toStringList().join("\r\n") + "\r\n").toUtf8();
        EXPECT_EQ(ReadBytes(t.path("索引文件.Txt")), c.gbk ? gbkText : c.bom + utf8Text.toStdString());
        EXPECT_EQ(keys.count(), 3);  // the text form leaves the keys alone

        // The same .Txt name is passed again, and the page lands beside the text file as .htm. The
        // view is kept as well, so its record ends up with both statuses in order.
        SaveIndex(OutputKind::Html, out, lines, keys, view, nullptr);
        const QString head =
            QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">")
                .arg(c.charset) +
            U(u"<title>索引文件</title></head><body bgcolor=#808000><dl>");
        const QStringList page = {head, U(u"<dt><font color=\"#00FFFF\">[/r]下的子目录共0个，文件共1个</font>"),
                                  U(u"<dt><font color=\"#00FFFF\">0．[/r]下的文件共1个</font>"),
                                  U(u"<dd>  1．a&amp;b</dd>"), "</dl></body></html>"};
        EXPECT_EQ(keys.toStringList(), page);
        const std::string html = ReadBytes(t.path("索引文件.htm"));
        // Under GBK the first four bytes show that no mark precedes the page, and the title's
        // bytes show the conversion. The UTF-8 page is compared whole.
        if (c.gbk) {
            EXPECT_EQ(html.substr(0, 4), "<htm");
            EXPECT_NE(html.find("<title>\xCB\xF7\xD2\xFD\xCE\xC4\xBC\xFE</title>"), std::string::npos);
        } else {
            EXPECT_EQ(html, c.bom + (page.join("\r\n") + "\r\n").toUtf8().toStdString());
        }
        EXPECT_NE(html.find(std::string("charset=") + c.charset + "\""), std::string::npos);
        EXPECT_EQ(view.calls, QStringList({U(u"status:Txt索引文件保存成功"), U(u"status:Html索引文件保存成功")}));
        // The page held by the keys is made from the lines' text on demand and keeps that text
        // when the lines are emptied or their memory is reused.
        lines.clearKeepingMemory();
        lines.append(u"  2．overwritten");
        EXPECT_EQ(keys.toStringList(), page);
        lines.clear();
        EXPECT_EQ(keys.toStringList(), page);
    }
}

// Empty lists, before any run or after a refused one: every form says so and touches no
// file; the office suite is not even asked.
TEST(SaveIndex, NothingToSaveTouchesNoFile) {
    FixtureTree t;
    // The lists start filled and BuildIndex refuses the relative path "docs/sub". The second pass
    // below can report nothing to save only if that refused run emptied the old index.
    IndexList lines = ListOf(SmallIndex("/old"));
    IndexKeyList keys = IndexKeyList::fromStringList({"AllFile", "Directory", "/old/a&b.txt", "/old/<i>.doc"});
    QuietIndexView runView;
    BuildIndex("docs/sub", IndexOptions{}, runView, lines, keys);
    ASSERT_EQ(runView.lastMessage, U(u"路径非法"));

    for (const bool afterRefusedRun : {false, true}) {
        IndexList noLines;
        IndexKeyList noKeys;
        const IndexList& l = afterRefusedRun ? lines : noLines;
        IndexKeyList& k = afterRefusedRun ? keys : noKeys;
        for (const OutputKind kind : {OutputKind::Text, OutputKind::Html, OutputKind::Word}) {
            SCOPED_TRACE(static_cast<int>(kind));
            RecordingSaveView view;
            FakeWordExporter word(FakeWordExporter::Answer::Saved);
            SaveIndex(kind, t.rootText() + "/out", l, k, view, &word);
            EXPECT_EQ(view.calls, QStringList{NothingToSave});
            EXPECT_EQ(word.calls, 0);
        }
    }
    // One check at the end is enough: nothing is removed in between, so a file left by one of the
    // six saves would still be here.
    EXPECT_TRUE(FolderNames(t.root()).isEmpty());
}

// A run ended by an error leaves partial lists (no summary); they are saved as they are.
// A name with no file part would make a hidden ".Txt" in some folder: refused with a box,
// whatever the form, and no file is written or handed to the office.
TEST(SaveIndex, AnOutputNameWithoutAFileNameIsRefused) {
    FixtureTree t;
    t.folder("sub");
    // The index has lines, so the refusal can come from the name alone and not from an empty list.
    const IndexList lines = ListOf(SmallIndex(t.rootText()));
    for (const QString& typed : {QString(), QStringLiteral("sub/"), t.rootText() + "/sub/"}) {
        for (const OutputKind kind : {OutputKind::Text, OutputKind::Html, OutputKind::Word}) {
            SCOPED_TRACE(typed.toStdString() + " " + std::to_string(int(kind)));
            IndexKeyList keys;
            RecordingSaveView view;
            FakeWordExporter word(FakeWordExporter::Answer::Saved);
            SaveIndex(kind, typed, lines, keys, view, &word);
            EXPECT_EQ(view.calls, QStringList{"message:" + U(u"输出文件名非法")});
            EXPECT_EQ(word.calls, 0);
            EXPECT_EQ(FolderNames(t.root()), QStringList{"sub"});
            EXPECT_TRUE(FolderNames(t.root() + "/sub").isEmpty());
        }
    }
}

// BuildIndex meets a path that is too long and ends with an error, after a.txt has been listed.
// Both forms must then save what the lists hold at that point: a folder heading and at least one
// entry, without the totals line.
TEST(SaveIndex, PartialListsOfAnEndedRunAreSavedAsTheyAre) {
    LocaleScope locale(LocaleScope::Utf8Name);
    FixtureTree t;
    t.file("R/a.txt");
    // Folders deep enough that a file name of 150 bytes makes a path of 4096 bytes.
    std::string rel = "R";
    // Bytes a file name may still take after root, slash, rel and slash. Each turn of the loop
    // uses 251, a slash and 250 d's, which stays under Linux's limit of 255 for one name, so it
    // stops with 152 to 402 left. The result is unsigned and must not pass below zero.
    auto left = [&] { return 4096 - (t.root().size() + 1 + rel.size() + 1); };
    while (left() > 402) rel += "/" + std::string(250, 'd');
    // The slash and left() - 151 e's use up all but 150 bytes: with 300 left, 1 + 149 are added
    // and 150 remain. The name is 1 to 251 bytes long, so it is never empty or over the limit.
    rel += "/" + std::string(left() - 151, 'e');
    t.folder(rel);
    ASSERT_EQ(left(), 150u);
    // 146 f's and ".doc" make the 150 bytes. Linux's path limit of 4096 includes the terminating
    // zero, so this path is one byte too long.
    t.file(rel + "/" + std::string(146, 'f') + ".doc");

    IndexList lines;

    IndexKeyList keys;
    QuietIndexView runView;
    const std::string error = ErrorOf([&] { BuildIndex(t.rootText() + "/R", IndexOptions{}, runView, lines, keys); });
    ASSERT_FALSE(error.empty());
    ASSERT_GE(lines.count(), 2);
    ASSERT_FALSE(lines.at(0).startsWith(u'['));  // no summary

    FixtureTree out;
    RecordingSaveView view;
    SaveIndex(OutputKind::Text, out.rootText() + "/partial", lines, keys, view, nullptr);
    EXPECT_EQ(ReadBytes(out.path("partial.Txt")),
              "\xEF\xBB\xBF" + (lines.toStringList().join("\r\n") + "\r\n").toUtf8().toStdString());
    SaveIndex(OutputKind::Html, out.rootText() + "/partial", lines, keys, view, nullptr);
    // The page adds a head before and a closing line after the index lines, so lines[0] is found
    // at keys[1] and lines[1] at keys[2].
    EXPECT_EQ(keys.count(), lines.count() + 2);
    EXPECT_EQ(keys[1], U(u"<dt><font color=\"#00FFFF\">") + lines[0] + "</font>");
    EXPECT_EQ(keys[2], "<dd>" + lines[1] + "</dd>");
    EXPECT_EQ(view.calls, QStringList({U(u"status:Txt索引文件保存成功"), U(u"status:Html索引文件保存成功")}));
}

// A file that cannot be created ends the command with the system's reason before the status
// line is set.
TEST(SaveIndex, UncreatableFileEndsTheCommandWithoutStatus) {
    FixtureTree t;
    const IndexList lines = ListOf(SmallIndex("/r"));
    // The typed name ends in .Txt both times, yet the page's error must name missing/out.htm: the
    // extension is replaced before the file is opened.
    for (const auto& [kind, ext] : {std::pair{OutputKind::Text, ".Txt"}, std::pair{OutputKind::Html, ".htm"}}) {
        IndexKeyList keys;
        RecordingSaveView view;
        const std::string error =
            ErrorOf([&] { SaveIndex(kind, t.rootText() + "/missing/out.Txt", lines, keys, view, nullptr); });
        EXPECT_EQ(error, "Cannot create file \"" + t.path("missing/out") + ext + "\". No such file or directory");
        EXPECT_TRUE(view.calls.isEmpty());
    }
}

// An exporter that finds no office and a null exporter must look the same to the user, one error
// entry. A failure inside the exporter instead leaves SaveIndex as an error with its own text, and
// the view hears nothing.
TEST(SaveIndex, WordBranchOutcomes) {
    const IndexList lines = ListOf(SmallIndex("/r"));
    IndexKeyList keys;
    const QString noOffice = U(u"error:word可能未安装");
    {
        RecordingSaveView view;
        FakeWordExporter word(FakeWordExporter::Answer::NoOffice);
        SaveIndex(OutputKind::Word, "/r/out", lines, keys, view, &word);
        EXPECT_EQ(view.calls, QStringList{noOffice});
        EXPECT_EQ(word.calls, 1);
    }
    {
        RecordingSaveView view;
        SaveIndex(OutputKind::Word, "/r/out", lines, keys, view, nullptr);
        EXPECT_EQ(view.calls, QStringList{noOffice});
    }
    {
        RecordingSaveView view;
        FakeWordExporter word(FakeWordExporter::Answer::Fails);
        EXPECT_EQ(ErrorOf([&] { SaveIndex(OutputKind::Word, "/r/out", lines, keys, view, &word); }),
                  "The document could not be saved");
        EXPECT_TRUE(view.calls.isEmpty());
    }
    // The three saves share these keys, so this shows that the Word form never fills them,
    // whatever the outcome.
    EXPECT_TRUE(keys.isEmpty());
}
