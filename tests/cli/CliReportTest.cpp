// vellomar-cli index --format report: the page of a real tree, read back in a real browser
// and set against the index lines of the same run.
#include "BrowserSession.h"
#include "CliTestSupport.h"
#include "FixtureTree.h"
#include "OutputTestSupport.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The access and modification times both become the same whole second. A symbolic link is stamped
// itself, not its target. ASSERT here leaves only this helper, so the calling test goes on after a
// failure.
void SetTime(const FixtureTree& t, const std::string& rel, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
}

// The names the index lines give each folder, in order: the folder -> its names.
std::vector<std::pair<QString, QStringList>> NamesByFolder(const std::string& lines) {
    // Lines starting with "[" name no folder and are passed over. An entry joins the last folder
    // pushed, so a header has to come before its entries.
    std::vector<std::pair<QString, QStringList>> out;
    for (const std::string& l : Lines(lines)) {
        const QString line = QString::fromStdString(l);
        // An entry's name starts after the first "．", so a later one stays in the name. A header's
        // folder runs from the first "[" to the last "]", which keeps brackets in folder names:
        // "1．[sub]下" has them at 2 and 6, and mid(3, 3) gives "sub".
        if (line.startsWith("  "))  // an entry: "  T．name"
            out.back().second << line.mid(line.indexOf(u'．') + 1);
        else if (!line.startsWith('['))  // a header: "N．[FOLDER]下…"
            out.push_back({line.mid(line.indexOf(u'[') + 1, line.lastIndexOf(u']') - line.indexOf(u'[') - 1), {}});
    }
    return out;
}

}  // namespace

TEST(CliReport, PageShowsTheRunsFoldersAndFilesAsTheIndexDoes) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (tools/deps.sh test installs it)";
    FixtureTree t;
    t.file("a.txt", "hello");
    // These names are awkward on purpose: markup characters, bytes that are not UTF-8 and a line
    // break must come out of the page and the index lines alike.
    t.file("索引 & <名>.txt", "中文");
    t.file("bad\xff\xfe.txt", "xy");
    t.file("line\nbreak.txt");
    t.file("sub/f.txt", std::string(4096, 'f'));
    t.file("sub/deep/h.txt");
    t.folder("sub/empty");
    t.file("其他/g.doc", "g");
    for (const char* rel : {"a.txt", "sub/f.txt", "sub/deep/h.txt"}) SetTime(t, rel, 1700000000);

    // The page goes to a tree of its own, so the second run indexes the same files as the first.
    FixtureTree out;
    const std::string page = out.path("report.html");
    const CliResult r = RunCli({"index", t.root(), "--format", "report", "-o", page});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const CliResult lines = RunCli({"index", t.root()});
    ASSERT_EQ(lines.status, 0) << lines.err;

    BrowserSession browser(chromium, out.root(), "UTC");
    ASSERT_TRUE(browser.ok()) << browser.error().toStdString();
    ASSERT_TRUE(browser.open(QUrl::fromLocalFile(QString::fromStdString(page)).toString(QUrl::FullyEncoded)));
    // A loaded page may not have run its script yet, so this polls every 20 ms until the report
    // object exists.
    browser.evaluate(
        "new Promise(done => { const w = () => window.vellomarReport ? done(true) : setTimeout(w, 20); w(); })");
    ASSERT_EQ(browser.error(), "");
    // Every folder opened, then each folder's path and file names as the page lists them.
    const QJsonArray shown = browser
                                 .evaluate(R"JS((async () => {
  const frame = () => new Promise(d => requestAnimationFrame(() => requestAnimationFrame(d)));
  const shown = (sel) => [...document.querySelectorAll(sel)].filter(r => r.getClientRects().length > 0);
  for (let again = true; again;) {
    again = false;
    for (const tg of shown('#tree .row .tg'))
      if (tg.textContent === '▸') { tg.click(); await frame(); again = true; break; }
  }
  const out = [];
  for (const f of vellomarReport.shownFolders()) {
    const row = shown('#tree .row').find(r => +r.dataset.folder === f);
    row.click();
    await frame();
    const names = shown('#list .row').map(r => r.children[1].textContent);
    out.push([document.getElementById('where').textContent.replace(/（.*$/, ''), ...names]);
  }
  return out;
})())JS")
                                 .toArray();
    ASSERT_EQ(browser.error(), "");
    // Each row read back holds the folder's path, cut before "（", and then its file names.
    std::vector<std::pair<QString, QStringList>> fromPage;
    for (const QJsonValue& v : shown) {
        QStringList row;
        for (const QJsonValue& s : v.toArray()) row << s.toString();
        // Braced initialisers are evaluated left to right, so the path is taken out before the
        // remaining names are copied.
        fromPage.push_back({row.takeFirst(), row});
    }
    // The page's tree is depth first, the index breadth first: compare as sets of folders.
    auto fromIndex = NamesByFolder(lines.out);
    // Just the folders are sorted; the names inside each one must still match in order.
    std::sort(fromPage.begin(), fromPage.end());
    std::sort(fromIndex.begin(), fromIndex.end());
    EXPECT_EQ(fromPage, fromIndex);
    // The root, sub, sub/deep, sub/empty and 其他 make five. Without this count, two empty results
    // would pass as equal.
    EXPECT_EQ(fromIndex.size(), 5u);

    // Sizes and times are the files' own, the summary the index's first line.
    browser.evaluate("document.querySelector('#tree .row').click()");
    // The list is read one frame after the click, and a row's cells are joined with "|" to be
    // checked together. The 5 is the length of "hello", and 1700000000 is 22:13:20 UTC on
    // 2023-11-14.
    const QJsonValue a = browser.evaluate(
        "new Promise(d => requestAnimationFrame(() => d([...document.querySelectorAll('#list .row')]"
        ".map(r => [...r.children].map(c => c.textContent).join('|')).find(r => r.includes('|a.txt|')))))");
    EXPECT_TRUE(a.toString().endsWith("|a.txt|5|2023-11-14T22:13:20+00:00|归档")) << a.toString().toStdString();
    EXPECT_EQ(browser.evaluate("document.getElementById('summary').textContent").toString().toStdString() + "\n",
              Lines(lines.out).front() + "\n");
}

// Without -o the run must end with status 2 and say why.
TEST(CliReport, NeedsAFileToWrite) {
    FixtureTree t;
    const CliResult r = RunCli({"index", t.root(), "--format", "report"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--format report writes a file"), std::string::npos) << r.err;
}
