// The report page in a real browser (Chromium, headless, over its DevTools pipe): the tree,
// the file list and its sorting, the search and the address that holds it, odd names, CSV.
#include "BrowserSession.h"
#include "FixtureTree.h"
#include "OutputTestSupport.h"
#include "ReportPage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

// Test failures show texts as text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

constexpr std::int64_t Jan2021 = 1609459200;  // 2021-01-01T00:00:00Z

struct FileSpec {
    QString name;
    std::uint64_t size;
    std::int64_t mtime;
    AttributeSet kinds;
};
struct FolderSpec {
    int parent;
    QString name;
    std::vector<FileSpec> files;
};

const AttributeSet Archive{AttributeKind::Archive};

// `text` as a JavaScript string literal.
QString Js(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A small tree with the names a page gets wrong most easily. Folder numbers are the order
// here: 0 the root, 1 and 2 below it, 3 below 1, 4 an empty folder below 2.
std::vector<FolderSpec> OddTree() {
    return {
        {-1,
         U(u"/srv/资料"),
         {{"a.txt", 10, Jan2021, Archive},
          {U(u"报告.doc"), 2048, Jan2021 + 60, AttributeSet{AttributeKind::ReadOnly, AttributeKind::Archive}},
          {"<b>x</b>&amp;.htm", 300, Jan2021 - 86400, Archive},
          {R"(q"'#%^.txt)", 7, Jan2021 + 1, AttributeSet{AttributeKind::Hidden}},
          {"k<m.txt", 5, Jan2021, Archive},
          {U(u"\uE001esc\uE000.txt"), 1, Jan2021, Archive},
          {U(u"line\nbreak\r.txt"), 2, Jan2021, Archive},
          {U(u"bad\uFFFDbyte.txt"), 3, Jan2021, Archive},
          {"</script><script>document.title='x'</script>", 4, Jan2021, Archive}}},
        {0, U(u"子目录"), {{U(u"年度报告.xls"), 5000, Jan2021 + 3600, Archive}, {"b.txt", 1, Jan2021, Archive}}},
        // Past 32 bits, and before 1970.
        {0, "other#%", {{"c.txt", 100, Jan2021, Archive}, {"huge.iso", 5368709120, -86400, Archive}}},
        {1, U(u"深层"), {{"z.txt", 1 << 20, Jan2021, Archive}}},
        {2, "empty", {}},
    };
}

ReportData DataOf(const std::vector<FolderSpec>& folders, Numbering numbering = Numbering::Continuous) {
    ReportData data;
    data.setNumbering(numbering);
    data.setSummary(U(u"[/srv/资料]下的子目录共4个，文件共13个"));
    for (const FolderSpec& f : folders) {
        data.addFolder(f.parent, f.name);
        for (const FileSpec& e : f.files) data.addFile(e.name, e.size, e.mtime, e.kinds);
    }
    return data;
}

// Functions the cases call in the page.
const char* const Helpers = R"JS(
window.t = {
  // The rows a reader sees (laid out, not merely in the document).
  shown: (sel) => [...document.querySelectorAll(sel)].filter(r => r.getClientRects().length > 0),
  // The cells of the file rows drawn, each row's texts joined by "|".
  rows: () => t.shown('#list .row').map(r => [...r.children].map(c => c.textContent).join('|')),
  names: () => t.shown('#list .row').map(r => r.children[1].textContent),
  tree: () => t.shown('#tree .row').map(r => r.textContent),
  treeRow: (name) => t.shown('#tree .row').find(r => r.querySelector('.n').textContent === name),
  // Until a search after the `runs`-th has ended.
  idle: (runs) => new Promise(done => {
    const s = vellomarReport.search, w = () => s.runs > (runs || 0) && !s.running ? done(true) : setTimeout(w, 10);
    w();
  }),
  type: (text, scope) => {
    const runs = vellomarReport.search.runs;
    if (scope) document.getElementById('scope').value = scope;
    const q = document.getElementById('q');
    q.value = text;
    q.dispatchEvent(new Event('input'));
    return t.idle(runs);
  },
  frame: () => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))),
};
true
)JS";

class ReportPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        chromium_ = QStandardPaths::findExecutable("chromium");
        if (chromium_.isEmpty()) GTEST_SKIP() << "chromium is not installed (tools/deps.sh test installs it)";
    }

    // Writes `data` as a page and opens it (with `fragment` after "#" when given, `beforeLoad`
    // run before the page's own script).
    void Open(const ReportData& data, const QString& fragment = {}, const QString& beforeLoad = {}) {
        page_ = t_.path("report.html");
        WriteReportPage(data, QString::fromStdString(page_));
        browser_ = std::make_unique<BrowserSession>(chromium_, t_.root(), "Asia/Shanghai");
        ASSERT_TRUE(browser_->ok()) << browser_->error().toStdString();
        // The fragment goes to the browser as written, not as QUrl would encode it.
        QString url = QUrl::fromLocalFile(QString::fromStdString(page_)).toString(QUrl::FullyEncoded);
        if (!fragment.isNull()) url += "#" + fragment;
        // Tall enough for every row of the small trees.
        ASSERT_TRUE(browser_->open(url, 1400, 1600, beforeLoad)) << browser_->error().toStdString();
        Eval("new Promise(done => { const w = () => window.vellomarReport ? done(true) : setTimeout(w, 20); w(); })");
        Eval(Helpers);
        Eval("t.frame()");
    }

    QJsonValue Eval(const QString& js) {
        const QJsonValue v = browser_->evaluate(js);
        EXPECT_TRUE(browser_->error().isEmpty()) << js.toStdString() << ": " << browser_->error().toStdString();
        return v;
    }
    QStringList List(const QString& js) {
        QStringList out;
        for (const QJsonValue& v : Eval(js).toArray()) out << v.toString();
        return out;
    }

    FixtureTree t_;
    QString chromium_;
    std::string page_;
    std::unique_ptr<BrowserSession> browser_;
};

}  // namespace

TEST_F(ReportPageTest, TreeOpensAndClosesWithCountsAndBytesOfEachFolder) {
    Open(DataOf(OddTree()));
    EXPECT_EQ(Eval("document.getElementById('summary').textContent").toString(),
              U(u"[/srv/资料]下的子目录共4个，文件共13个"));
    // The root is open; folders below show what they hold with everything under them.
    EXPECT_EQ(List("t.tree()"), (QStringList{U(u"▾/srv/资料14 个文件 · 5.0 GB"), U(u"▸子目录3 个文件 · 1.0 MB"),
                                             U(u"▸other#%2 个文件 · 5.0 GB")}));
    Eval("t.treeRow('子目录').querySelector('.tg').click(); t.frame()");
    EXPECT_EQ(List("t.tree()"), (QStringList{U(u"▾/srv/资料14 个文件 · 5.0 GB"), U(u"▾子目录3 个文件 · 1.0 MB"),
                                             U(u" 深层1 个文件 · 1.0 MB"), U(u"▸other#%2 个文件 · 5.0 GB")}));
    Eval("t.treeRow('子目录').querySelector('.tg').click(); t.frame()");
    EXPECT_EQ(List("t.tree()").size(), 3);

    // A folder picked in the tree lists its own files: number, name, size, local time, kinds.
    Eval("t.treeRow('子目录').click(); t.frame()");
    EXPECT_EQ(List("t.rows()"), (QStringList{U(u"10|年度报告.xls|5,000|2021-01-01T09:00:00+08:00|归档"),
                                             U(u"11|b.txt|1|2021-01-01T08:00:00+08:00|归档")}));
    EXPECT_EQ(Eval("document.getElementById('where').textContent").toString(), U(u"/srv/资料/子目录（2 个文件）"));
    Eval("t.treeRow('other#%').click(); t.frame()");
    EXPECT_EQ(List("t.rows()"), (QStringList{U(u"12|c.txt|100|2021-01-01T08:00:00+08:00|归档"),
                                             U(u"13|huge.iso|5,368,709,120|1969-12-31T08:00:00+08:00|归档")}));
    // An empty folder shows an empty list, not the one before.
    Eval("t.treeRow('other#%').querySelector('.tg').click(); t.frame()");
    Eval("t.treeRow('empty').click(); t.frame()");
    EXPECT_EQ(List("t.rows()"), QStringList{});
}

TEST_F(ReportPageTest, EachColumnSortsBothWays) {
    Open(DataOf(OddTree()));
    const QString root = "(async () => { t.treeRow('/srv/资料').click(); await t.frame(); })()";
    Eval(root);
    auto sortBy = [&](const char* title) {
        Eval(QStringLiteral(
                 "[...document.querySelectorAll('#head span')].find(s => s.textContent.startsWith('%1')).click();"
                 " t.frame()")
                 .arg(title));
        return List("t.names()");
    };
    const QStringList bySize = {U(u"\uE001esc\uE000.txt"),
                                U(u"line\nbreak\r.txt"),
                                U(u"bad\uFFFDbyte.txt"),
                                "</script><script>document.title='x'</script>",
                                "k<m.txt",
                                R"(q"'#%^.txt)",
                                "a.txt",
                                "<b>x</b>&amp;.htm",
                                U(u"报告.doc")};
    EXPECT_EQ(sortBy("大小"), bySize);
    QStringList reversed(bySize.rbegin(), bySize.rend());
    EXPECT_EQ(sortBy("大小"), reversed);
    // Names in the order of their characters; equal times keep the index order.
    EXPECT_EQ(sortBy("名称"), (QStringList{"</script><script>document.title='x'</script>", "<b>x</b>&amp;.htm", "a.txt",
                                           U(u"bad\uFFFDbyte.txt"), "k<m.txt", U(u"line\nbreak\r.txt"), R"(q"'#%^.txt)",
                                           U(u"报告.doc"), U(u"\uE001esc\uE000.txt")}));
    EXPECT_EQ(sortBy("修改时间").mid(0, 2), (QStringList{"<b>x</b>&amp;.htm", "a.txt"}));
    EXPECT_EQ(sortBy("修改时间").mid(0, 2), (QStringList{U(u"报告.doc"), R"(q"'#%^.txt)"}));
    EXPECT_EQ(sortBy("编号").first(), "a.txt");
    EXPECT_EQ(sortBy("编号").first(), "</script><script>document.title='x'</script>");
}

// Every name reaches the reader as it was given: markup, quotes, "#", "%", "^", line breaks,
// the escape characters the page's data uses itself. No name's script ran.
TEST_F(ReportPageTest, OddNamesAreShownExactly) {
    const std::vector<FolderSpec> tree = OddTree();
    Open(DataOf(tree));
    QStringList names;
    for (const FileSpec& f : tree[0].files) names << f.name;
    EXPECT_EQ(List("t.names()"), names);
    EXPECT_EQ(Eval("document.title").toString(), U(u"[/srv/资料]下的子目录共4个，文件共13个"));
    EXPECT_EQ(Eval("document.querySelectorAll('#list b, #list script').length").toInt(), 0);
    EXPECT_EQ(List("t.tree()")[2], U(u"▸other#%2 个文件 · 5.0 GB"));
}

// The page's search: substrings of names or of whole paths, any case, Chinese included.
TEST_F(ReportPageTest, SearchFindsSubstringsOfNamesAndPaths) {
    Open(DataOf(OddTree()));
    struct Case {
        QString text, scope;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {U(u"报告"), "name", {U(u"报告.doc"), U(u"年度报告.xls")}},
        {U(u"报"), "name", {U(u"报告.doc"), U(u"年度报告.xls")}},
        {"A.TXT", "name", {"a.txt"}},
        {"<", "name", {"<b>x</b>&amp;.htm", "k<m.txt", "</script><script>document.title='x'</script>"}},
        // "<" is kept in the page as an escape and a letter: the letter alone must not find it.
        {"am.", "name", {}},
        {"k<", "name", {"k<m.txt"}},
        {U(u"\uE001"), "name", {U(u"\uE001esc\uE000.txt")}},
        {U(u"\uE000"), "name", {U(u"\uE001esc\uE000.txt")}},
        {R"("'#%^)", "name", {R"(q"'#%^.txt)"}},
        {"/", "name", {}},
        {"t/b", "name", {}},  // not across two names
        {U(u"资料/子目录"), "path", {U(u"年度报告.xls"), "b.txt", "z.txt"}},
        {U(u"子目录/b"), "path", {"b.txt"}},
        {U(u"层/z.t"), "path", {"z.txt"}},
        {"#%/", "path", {"c.txt", "huge.iso"}},
        {U(u"资料/a"), "path", {"a.txt"}},
        {"txt",
         "path",
         {"a.txt", R"(q"'#%^.txt)", "k<m.txt", U(u"\uE001esc\uE000.txt"), U(u"line\nbreak\r.txt"),
          U(u"bad\uFFFDbyte.txt"), "b.txt", "c.txt", "z.txt"}},
        {"nothing-like-this", "path", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.scope + ": " + c.text).toStdString());
        Eval(QStringLiteral("t.type(%1, '%2')").arg(Js(c.text), c.scope));
        Eval("t.frame()");
        EXPECT_EQ(List("t.names()"), c.names);
    }
    // Results show their folder; a click opens it in the tree with the file marked.
    Eval(QStringLiteral("t.type('z.t', 'name')"));
    EXPECT_EQ(List("t.rows()"),
              QStringList{U(u"14|z.txt|/srv/资料/子目录/深层|1,048,576|2021-01-01T08:00:00+08:00|归档")});
    Eval("document.querySelector('#list .row .d').click(); t.frame()");
    EXPECT_EQ(List("t.tree()"), (QStringList{U(u"▾/srv/资料14 个文件 · 5.0 GB"), U(u"▾子目录3 个文件 · 1.0 MB"),
                                             U(u" 深层1 个文件 · 1.0 MB"), U(u"▸other#%2 个文件 · 5.0 GB")}));
    EXPECT_EQ(List("[...document.querySelectorAll('#tree .sel .n')].map(n => n.textContent)"), QStringList{U(u"深层")});
    EXPECT_EQ(List("[...document.querySelectorAll('#list .hit')].map(r => r.children[1].textContent)"),
              QStringList{"z.txt"});
    // Emptying the box goes back to the folder.
    Eval("t.type('')");
    EXPECT_EQ(List("t.names()"), QStringList{"z.txt"});
}

// Many more results than a screen (and than the caps other pages have): all are counted and
// reachable, only those in sight are drawn.
TEST_F(ReportPageTest, SearchMatchingEverythingIsNeverCut) {
    std::vector<FolderSpec> big = {{-1, "/data", {}}};
    for (int f = 0; f < 30; ++f) {
        big.push_back({0, QStringLiteral("d%1").arg(f), {}});
        for (int i = 0; i < 1000; ++i)
            big.back().files.push_back(
                {QStringLiteral("file-%1-%2.dat").arg(f).arg(i), std::uint64_t(i), Jan2021, Archive});
    }
    Open(DataOf(big));
    Eval("t.type('-')");
    EXPECT_EQ(Eval("vellomarReport.view.rows.length").toInt(), 30000);
    EXPECT_EQ(Eval("document.getElementById('where').textContent").toString(), U(u"找到 30000 个文件"));
    EXPECT_LT(Eval("document.querySelectorAll('#list .row').length").toInt(), 200);
    Eval(
        "const l = document.getElementById('list'); l.scrollTop = l.scrollHeight; l.dispatchEvent(new Event('scroll'));"
        " t.frame()");
    EXPECT_EQ(List("t.names()").last(), "file-29-999.dat");
    EXPECT_EQ(Eval("vellomarReport.csv().split('\\r\\n').length").toInt(), 30000 + 2);
}

// "#search=TEXT" in the address runs the search when the page opens and when it changes;
// typing writes it back, so a search can be bookmarked.
TEST_F(ReportPageTest, SearchInTheAddress) {
    struct Case {
        QString fragment;
        QString box;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {"search=%E6%8A%A5%E5%91%8A", U(u"报告"), {U(u"报告.doc"), U(u"年度报告.xls")}},
        {"search=%23%25", "#%", {R"(q"'#%^.txt)"}},
        {"search=#%^", "#%^", {R"(q"'#%^.txt)"}},  // a raw "%" that starts no escape stays
        {"scope=path&search=other%23%25/", "other#%/", {"c.txt", "huge.iso"}},
        {"search=", "", {"a.txt", U(u"报告.doc")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment.toStdString());
        Open(DataOf(OddTree()), c.fragment);
        Eval("t.idle(0)");
        EXPECT_EQ(Eval("document.getElementById('q').value").toString(), c.box);
        EXPECT_EQ(List("t.names()").mid(0, c.names.size()), c.names);
    }
    Eval(
        "(() => { const before = vellomarReport.search.runs; location.hash = 'search=' + encodeURIComponent('子目录');"
        " return t.idle(before); })()");
    EXPECT_EQ(List("t.names()"), QStringList{});  // a folder's name is no file's name
    Eval("t.type('b.t')");
    EXPECT_EQ(Eval("location.hash").toString(), "#search=b.t");
    Eval(QStringLiteral("t.type(%1, 'path')").arg(Js(U(u"年 & #"))));
    EXPECT_EQ(Eval("location.hash").toString(), "#scope=path&search=%E5%B9%B4%20%26%20%23");
}

// The list as shown, in its order, as a CSV file the page itself saves.
TEST_F(ReportPageTest, CsvExportIsTheCurrentView) {
    Open(DataOf(OddTree(), Numbering::PerFolder));
    const QString downloads = QString::fromStdString(t_.path("downloads"));
    QDir().mkpath(downloads);
    browser_->command("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", downloads}}, false);
    Eval(QStringLiteral("t.type(%1)").arg(Js(U(u"报告"))));
    Eval("[...document.querySelectorAll('#head span')].find(s => s.textContent.startsWith('大小')).click(); t.frame()");
    const QString expected =
        QChar(0xFEFF) + U(u"编号,名称,目录,大小,修改时间,属性\r\n"
                          u"0．2,报告.doc,/srv/资料,2048,2021-01-01T08:01:00+08:00,只读 归档\r\n"
                          u"1．1,年度报告.xls,/srv/资料/子目录,5000,2021-01-01T09:00:00+08:00,归档\r\n");
    EXPECT_EQ(Eval("vellomarReport.csv()").toString(), expected);
    Eval("document.getElementById('csv').click()");
    const std::string saved = t_.path("downloads/" + std::string("搜索结果.csv"));
    for (int i = 0; i < 100 && ReadBytes(saved) == "<missing>"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadBytes(saved), expected.toUtf8().toStdString());

    // Quotes, commas and line breaks are quoted; a folder's own list has its own rows.
    Eval("t.type('')");
    const QStringList rows = Eval("vellomarReport.csv()").toString().split("\r\n");
    EXPECT_TRUE(rows.contains(U(u"0．4,\"q\"\"'#%^.txt\",/srv/资料,7,2021-01-01T08:00:01+08:00,隐藏")));
    EXPECT_TRUE(rows.contains(U(u"0．7,\"line\nbreak\r.txt\",/srv/资料,2,2021-01-01T08:00:00+08:00,归档")));
}

// A column longer than one of the page's pieces (here the names) is put back whole, and the
// search reads it in both of its ways: as bytes (ASCII case ignored) and, for letters whose
// case only Unicode's rules know, as text.
TEST_F(ReportPageTest, ColumnsOfManyPiecesReadBackWhole) {
    std::vector<FolderSpec> big = {{-1, "/big", {}}};
    for (int f = 0; f < 3; ++f) {
        big.push_back({0, QStringLiteral("d%1").arg(f), {}});
        for (int i = 0; i < 50000; ++i)
            big.back().files.push_back({U(u"年度报告-") + QStringLiteral("%1-%2.docx").arg(f).arg(i),
                                        std::uint64_t(i) * 1000003, Jan2021 + i * 61, Archive});
    }
    big.push_back({0, U(u"Été"), {{U(u"ÉTÉ.txt"), 1, Jan2021, Archive}, {U(u"straße.md"), 2, Jan2021, Archive}}});
    // With a worker: it takes the pieces from the front, the page from the back.
    Open(DataOf(big), {}, "window.vellomarWorkerFrom = 0;");
    EXPECT_TRUE(List("t.tree()").value(0).startsWith(U(u"▾/big150002 个文件")))
        << List("t.tree()").value(0).toStdString();
    struct Case {
        QString text;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        // The last of 150,000 files, well past the first piece of names.
        {U(u"报告-2-49999.DOCX"),
         {U(u"150000|年度报告-2-49999.docx|/big/d2|49,999,149,997|2021-02-05T15:12:19+08:00|归档")}},
        {U(u"告-1-0.d"), {U(u"50001|年度报告-1-0.docx|/big/d1|0|2021-01-01T08:00:00+08:00|归档")}},
        {U(u"été"), {U(u"150001|ÉTÉ.txt|/big/Été|1|2021-01-01T08:00:00+08:00|归档")}},
        {U(u"STRASSE"), {}},  // folding never changes a name's length
        {U(u"STRAßE"), {U(u"150002|straße.md|/big/Été|2|2021-01-01T08:00:00+08:00|归档")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Eval(QStringLiteral("t.type(%1)").arg(Js(c.text)));
        Eval("t.frame()");
        EXPECT_EQ(List("t.rows()"), c.rows);
    }
    Eval("t.type('DOCX')");
    EXPECT_EQ(Eval("vellomarReport.view.rows.length").toInt(), 150000);
}

// A large page's data is unpacked by a worker (here asked for on a small one); where none can
// be made, or the one made fails, the page does it itself and shows the same.
TEST_F(ReportPageTest, TheDataIsUnpackedWithOrWithoutAWorker) {
    const QString cases[] = {
        "window.vellomarWorkerFrom = 0;",
        "window.vellomarWorkerFrom = 0; window.Worker = undefined;",
        "window.vellomarWorkerFrom = 0;"
        " window.Worker = class { constructor() { setTimeout(() => this.onerror(new Event('error')), 0); }"
        " postMessage() {} terminate() {} };",
    };
    for (const QString& beforeLoad : cases) {
        SCOPED_TRACE(beforeLoad.toStdString());
        Open(DataOf(OddTree()), {}, beforeLoad);
        EXPECT_EQ(List("t.tree()").value(1), U(u"▸子目录3 个文件 · 1.0 MB"));
        Eval(QStringLiteral("t.type(%1)").arg(Js(U(u"报告"))));
        EXPECT_EQ(List("t.rows()"),
                  (QStringList{U(u"2|报告.doc|/srv/资料|2,048|2021-01-01T08:01:00+08:00|只读 归档"),
                               U(u"10|年度报告.xls|/srv/资料/子目录|5,000|2021-01-01T09:00:00+08:00|归档")}));
    }
}

TEST(ReportPage, SmallIndexMakesASmallPage) {
    FixtureTree t;
    std::vector<FolderSpec> tree = {{-1, U(u"/srv/共享"), {}}};
    for (int f = 0; f < 10; ++f) {
        tree.push_back({0, QStringLiteral("folder %1").arg(f), {}});
        for (int i = 0; i < 10; ++i)
            tree.back().files.push_back({U(u"年度报告-") + QString::number(i) + ".docx", 123456, Jan2021, Archive});
    }
    WriteReportPage(DataOf(tree), QString::fromStdString(t.path("small.html")));
    const std::string page = ReadBytes(t.path("small.html"));
    EXPECT_LT(page.size(), 100u * 1024);
    // Nothing outside the file is asked for.
    EXPECT_EQ(page.find("://"), std::string::npos);
}
