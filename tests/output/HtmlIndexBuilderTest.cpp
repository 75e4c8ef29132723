/*
 * Checks the HTML page built from a plain index, line by line, and the charset name the page
 * declares. A source list goes in with a target list, and the target is compared whole with
 * expected lines put together from the shared head, term opening and tail. Targets often start
 * with old entries, so a builder that appended instead of replacing would fail.
 */
#include "HtmlIndexBuilder.h"
#include "OutputTestSupport.h"

#include <gtest/gtest.h>

namespace {
// The whole opening of the page is one list entry, as is the tail; the line counts below rest on
// that.
QString Head(const QString& charset) {
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
           U(u"\"><title>索引文件</title></head><body bgcolor=#808000><dl>");
}
const QString Tail = "</dl></body></html>";
// Opens a term only: each expected line adds its own closing font tag, and no closing dt is
// expected.
const QString Term = "<dt><font color=\"#00FFFF\">";
}  // namespace

TEST(HtmlIndexBuilder, EmptyFolderIndexGivesFourLines) {
    const IndexList source = ListOf({U(u"[/srv/Empty]下的子目录共0个，文件共0个"), U(u"0．[/srv/Empty]下无文件")});
    IndexList page = ListOf({"AllFile", "Directory"});
    BuildHtmlIndex(source, page, "gb2312");
    EXPECT_EQ(page.toStringList(),
              QStringList({Head("gb2312"), Term + U(u"[/srv/Empty]下的子目录共0个，文件共0个</font>"),
                           Term + U(u"0．[/srv/Empty]下无文件</font>"), Tail}));
}

// Names that hold markup are shown as written, not obeyed; entries keep their two blanks;
// anything not starting with two blanks (one blank, a short or empty line) is a term.
TEST(HtmlIndexBuilder, LinesAreEscapedAndSortedIntoTermsAndDescriptions) {
    const IndexList source = ListOf({
        U(u"[/srv/A&B]下的子目录共0个，文件共3个"),
        U(u"0．[/srv/A&B]下的文件共3个"),
        U(u"  1．x.txt"),
        U(u"  2．<b>bold</b> & <script>alert(1)</script>.htm"),
        U(u"  3．a>b&amp;.txt"),
        " x",
        "x",
        "",
    });
    IndexList page;
    BuildHtmlIndex(source, page, "utf-8");
    // An ampersand is escaped even where it already begins an entity, so "&amp;" in a name becomes
    // "&amp;amp;" and reads back as written.
    EXPECT_EQ(page.toStringList(),
              QStringList({Head("utf-8"), Term + U(u"[/srv/A&amp;B]下的子目录共0个，文件共3个</font>"),
                           Term + U(u"0．[/srv/A&amp;B]下的文件共3个</font>"), U(u"<dd>  1．x.txt</dd>"),
                           U(u"<dd>  2．&lt;b&gt;bold&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;.htm</dd>"),
                           U(u"<dd>  3．a&gt;b&amp;amp;.txt</dd>"), Term + " x</font>", Term + "x</font>",
                           Term + "</font>", Tail}));
    // Head and tail are the two extra lines: 8 source lines give 10.
    EXPECT_EQ(page.count(), source.count() + 2);

    // The source is untouched, so a second page from it is the same page.
    IndexList again = ListOf({"stale"});
    BuildHtmlIndex(source, again, "utf-8");
    EXPECT_EQ(again.toStringList(), page.toStringList());
}

// With no source lines, not even the head and tail are written, and the old entries still go.
TEST(HtmlIndexBuilder, EmptySourceEmptiesTheTarget) {
    IndexList page = ListOf({"AllFile", "/srv/a.txt"});
    BuildHtmlIndex(IndexList(), page, "gb2312");
    EXPECT_TRUE(page.isEmpty());
}

// GB-family names, in either case, are declared as gb2312 and "utf8" gains its hyphen; other names
// pass through unchanged, such as BIG5.
TEST(HtmlIndexBuilder, DeclaredCharsetFollowsTheBytes) {
    const std::pair<QByteArray, QString> cases[] = {
        {"GBK", "gb2312"},     {"GB2312", "gb2312"},         {"GB18030", "gb2312"},
        {"gb18030", "gb2312"}, {"EUC-CN", "gb2312"},         {"UTF-8", "utf-8"},
        {"utf8", "utf-8"},     {"ISO-8859-1", "ISO-8859-1"}, {"BIG5", "BIG5"},
    };
    for (const auto& [codeset, declared] : cases) EXPECT_EQ(HtmlCharsetFor(codeset), declared) << codeset.constData();
}
