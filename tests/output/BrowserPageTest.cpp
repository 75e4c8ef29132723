// Opens saved pages in a real browser (Chromium, headless) and reads back what it parsed.
#include "FixtureTree.h"
#include "LocaleScope.h"
#include "OutputTestSupport.h"
#include "RecordingSaveView.h"
#include "SaveIndex.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The DOM Chromium built from `page`, serialised; empty when it could not run.
std::string DumpDom(const QString& chromium, const std::string& page, const std::string& scratch) {
    const std::string url =
        QUrl::fromLocalFile(QString::fromStdString(page)).toString(QUrl::FullyEncoded).toStdString();
    const std::string cmd = "HOME='" + scratch + "' timeout 120 '" + chromium.toStdString() +
                            "' --headless --no-sandbox --disable-gpu --dump-dom --user-data-dir='" + scratch +
                            "/profile' --disable-background-networking --disable-component-update --disable-sync"
                            " --no-first-run '" +
                            url + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

QString Unescape(QString s) {
    return s.replace("&lt;", "<").replace("&gt;", ">").replace("&nbsp;", QChar(0xA0)).replace("&amp;", "&");
}

struct Rendered {
    QStringList items;     // "dt:" + text of a term, "dd:" + text of a description
    QStringList elements;  // items whose content the browser parsed as markup
    QString title;
};

Rendered Parse(const QString& dom) {
    Rendered r;
    static const QRegularExpression item(R"(<dt><font color="#00FFFF">(.*?)</font>|<dd>(.*?)</dd>)",
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = item.globalMatch(dom); it.hasNext();) {
        const auto m = it.next();
        const bool term = m.capturedStart(1) >= 0;
        const QString raw = term ? m.captured(1) : m.captured(2);
        if (raw.contains('<')) r.elements << raw;
        r.items << (term ? "dt:" : "dd:") + Unescape(raw);
    }
    static const QRegularExpression title("<title>(.*?)</title>");
    r.title = title.match(dom).captured(1);
    return r;
}

}  // namespace

// Chinese, "&" and markup in file and folder names reach the reader exactly as the index
// shows them, whichever character set the locale writes the page in.
TEST(BrowserPage, ChromiumShowsTheIndexLinesUnderEachLocale) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (tools/deps.sh test installs it)";

    const QString root = U(u"/srv/资料 & <备份>");
    const QStringList lines = {
        "[" + root + U(u"]下的子目录共1个，文件共3个"),
        U(u"0．[") + root + U(u"]下的文件共2个"),
        U(u"  1．a&b.txt"),
        U(u"  2．<b>粗体</b><script>document.title='x'</script>.htm"),
        U(u"1．[") + root + U(u"/子目录]下的文件共1个"),
        U(u"  3．x &amp; y > z.txt"),
    };
    QStringList expected;
    for (const QString& l : lines) expected << (l.startsWith("  ") ? "dd:" : "dt:") + l;

    for (const bool gbk : {false, true}) {
        SCOPED_TRACE(gbk ? "zh_CN.GBK" : "C.UTF-8");
        if (gbk && LocaleScope::GbkLocPath().empty()) {
            ADD_FAILURE() << "localedef could not build zh_CN.GBK";
            continue;
        }
        LocaleScope locale(gbk ? LocaleScope::GbkName : LocaleScope::Utf8Name, gbk ? LocaleScope::GbkLocPath() : "");
        ASSERT_TRUE(locale.active());
        FixtureTree t;
        const IndexList index = ListOf(lines);
        IndexKeyList keys;
        RecordingSaveView view;
        SaveIndex(OutputKind::Html, t.rootText() + "/page", index, keys, view, nullptr);
        ASSERT_EQ(view.calls, QStringList{U(u"status:Html索引文件保存成功")});

        const std::string dom = DumpDom(chromium, t.path("page.htm"), t.root());
        ASSERT_FALSE(dom.empty()) << "chromium gave no DOM";
        const Rendered r = Parse(QString::fromUtf8(dom));
        EXPECT_EQ(r.items, expected);
        EXPECT_TRUE(r.elements.isEmpty()) << r.elements.join('\n').toStdString();
        EXPECT_EQ(r.title, U(u"索引文件"));  // the name's script did not run
    }
}
