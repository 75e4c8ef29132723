// The report page against the window's HTML save of the same tree.
//
//   report_bench write ROOT --html FILE --report FILE [--vary]
//     runs the index once (the report's data gathered as the run goes), then writes the
//     window's HTML page and the report page and prints
//       RESULT engine_s=… html_s=… report_s=… ratio=… html_mb=… report_mb=… files=… peak_mb=…
//     --vary gives the files sizes and times spread as on a used disk (the benchmark tree's
//     are all empty and made in the same second), to state the page's size for real data.
//
//   report_bench browse --chromium PROGRAM --report FILE --html FILE [--search TEXT]…
//     opens both pages in headless Chromium (DevTools pipe) and prints, for the report, the
//     time from the start of the load until the tree is drawn and the search box answers,
//     each search's time to its first results and to its end with the number found, and the
//     browser's memory; for the HTML page, its load time and memory.
#include "AppError.h"
#include "BrowserSession.h"
#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "IndexBuilder.h"
#include "ReportCollector.h"
#include "ReportPage.h"
#include "SilentView.h"
#include "TextFileWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sys/resource.h>

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
double mb(double bytes) { return bytes / (1024.0 * 1024.0); }
double peakMb() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: report_bench write ROOT --html FILE --report FILE [--vary]\n"
                 "       report_bench browse --chromium PROGRAM --report FILE --html FILE [--search TEXT]...\n");
    return 2;
}

// The run's view: the report's data gathered folder by folder, sizes and times spread when
// asked.
class CollectingView : public SilentView {
public:
    CollectingView(ReportCollector& collector, bool vary) : collector_(collector), vary_(vary) {}
    void folderIndexed(const IndexedFolder& folder) override {
        if (vary_) {
            // The entries are the run's own scratch, done with once their lines are written:
            // changing them here alters only what the report is given.
            for (const ScannedEntry* e : folder.files) {
                auto* entry = const_cast<ScannedEntry*>(e);
                entry->size = static_cast<std::uint64_t>(size_(random_));
                entry->mtime.tv_sec = time_(random_);
            }
        }
        collector_.folder(folder);
    }

private:
    ReportCollector& collector_;
    bool vary_;
    // Sizes spread over many orders of magnitude (median 8 KB), times over ten years.
    std::mt19937_64 random_{27};
    std::lognormal_distribution<double> size_{9.0, 3.0};
    std::uniform_int_distribution<std::int64_t> time_{1400000000, 1700000000};
};

int write(const QStringList& args) {
    QString root, html, report;
    bool vary = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--html" && i + 1 < args.size())
            html = args[++i];
        else if (args[i] == "--report" && i + 1 < args.size())
            report = args[++i];
        else if (args[i] == "--vary")
            vary = true;
        else if (root.isEmpty() && !args[i].startsWith("--"))
            root = args[i];
        else
            return usage();
    }
    if (root.isEmpty() || html.isEmpty() || report.isEmpty()) return usage();

    ReportData data;
    ReportCollector collector(data);
    CollectingView view(collector, vary);
    IndexList lines;
    IndexKeyList keys;
    IndexOptions options;
    options.AllKinds = true;  // as vellomar-cli --format report runs
    const auto t0 = std::chrono::steady_clock::now();
    try {
        BuildIndex(root, options, view, lines, keys);
    } catch (const AppError& e) {
        std::fprintf(stderr, "report_bench: the run failed: %s\n", e.what());
        return 1;
    }
    const double engine = secondsSince(t0);
    collector.finish(lines);
    const auto t1 = std::chrono::steady_clock::now();
    WriteTextFile(HtmlPage(lines, HtmlCharsetFor(OutputCharset())), html);
    const double htmlSeconds = secondsSince(t1);
    const auto t2 = std::chrono::steady_clock::now();
    WriteReportPage(data, report);
    const double reportSeconds = secondsSince(t2);
    std::printf(
        "RESULT engine_s=%.3f html_s=%.3f report_s=%.3f ratio=%.2f html_mb=%.1f report_mb=%.1f files=%lld "
        "folders=%lld peak_mb=%.1f%s\n",
        engine, htmlSeconds, reportSeconds, reportSeconds / htmlSeconds, mb(QFileInfo(html).size()),
        mb(QFileInfo(report).size()), static_cast<long long>(data.fileCount()),
        static_cast<long long>(data.folderCount()), peakMb(), vary ? " varied=1" : "");
    return 0;
}

// The browser and every process it started.
std::vector<int> browserProcesses(pid_t browser) {
    std::vector<std::pair<int, int>> parents;  // pid, parent
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* d = ::readdir(proc)) {
            const int pid = std::atoi(d->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(d->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            char state = 0;
            int parent = 0;
            if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
                parents.push_back({pid, parent});
        }
        ::closedir(proc);
    }
    std::vector<int> family{browser};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, parent] : parents)
            if (std::find(family.begin(), family.end(), parent) != family.end() &&
                std::find(family.begin(), family.end(), pid) == family.end()) {
                family.push_back(pid);
                grew = true;
            }
    }
    return family;
}

// Proportional memory of the browser's processes, in MB.
double browserMemoryMb(pid_t browser) {
    double kb = 0;
    for (int pid : browserProcesses(browser)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);) {
            double value = 0;
            if (std::sscanf(line.c_str(), "Pss: %lf", &value) == 1) kb += value;
        }
    }
    return kb / 1024.0;
}

// Processor time the browser's processes have used, in ms: on a machine shared with other
// work, the figure that wall-clock times cannot give.
double browserCpuMs(pid_t browser) {
    double ticks = 0;
    for (int pid : browserProcesses(browser)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, then fields 4 to 13, then utime and stime.
        unsigned long long user = 0, system = 0;
        if (std::sscanf(line.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                        &system) == 2)
            ticks += static_cast<double>(user + system);
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

const char* const Wait = R"JS(
new Promise(done => { const w = () => window.vellomarReport ? done(true) : setTimeout(w, 5); w(); })
)JS";

// Types TEXT into the box (scope "name" or "path") and resolves, once the search has ended,
// to [ms to the first results drawn, ms to the end, files found].
const char* const Search = R"JS(
((text, scope) => new Promise(done => {
  const r = vellomarReport, q = document.getElementById('q');
  document.getElementById('scope').value = scope;
  const job = r.search.job, t0 = performance.now();
  let first = -1;
  q.value = text;
  q.dispatchEvent(new Event('input'));
  const w = () => {
    if (r.search.job === job) return setTimeout(w, 1);
    if (first < 0 && (r.view.rows.length > 0 || !r.search.running)) {
      return requestAnimationFrame(() => { first = performance.now() - t0; w(); });
    }
    if (r.search.running) return setTimeout(w, 5);
    requestAnimationFrame(() => done([first, performance.now() - t0, r.view.base.length, document.querySelectorAll('#list .row:not([hidden])').length]));
  };
  w();
}))
)JS";

int browse(const QStringList& args) {
    QString chromium, report, html;
    QStringList searches;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--chromium")
            chromium = args[i + 1];
        else if (args[i] == "--report")
            report = args[i + 1];
        else if (args[i] == "--html")
            html = args[i + 1];
        else if (args[i] == "--search")
            searches << args[i + 1];
        else
            return usage();
    }
    if (chromium.isEmpty() || report.isEmpty() || args.size() % 2) return usage();
    QTemporaryDir scratch;
    auto url = [](const QString& file) {
        return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
    };

    {
        BrowserSession browser(chromium, scratch.path().toStdString());
        browser.evaluate("1");  // started and answering
        const double cpu0 = browserCpuMs(browser.pid());
        const auto t0 = std::chrono::steady_clock::now();
        if (!browser.open(url(report))) {
            std::fprintf(stderr, "report_bench: %s\n", qPrintable(browser.error()));
            return 1;
        }
        browser.evaluate(Wait, 600000);
        const double wall = secondsSince(t0) * 1000;
        const double cpu = browserCpuMs(browser.pid()) - cpu0;
        const double ready = browser.evaluate("vellomarReport.readyMs").toDouble();
        std::printf(
            "REPORT usable_ms=%.0f usable_cpu_ms=%.0f (from navigation start; %.0f from the command to open "
            "the page; processor time of all the browser's processes until then)\n",
            ready, cpu, wall);
        std::printf("REPORT_STEPS %s\n",
                    qPrintable(browser
                                   .evaluate("JSON.stringify(Object.assign({response_end: "
                                             "performance.getEntriesByType('navigation')[0].responseEnd}, "
                                             "vellomarReport.timings))")
                                   .toString()));
        for (const QString& s : searches) {
            const bool path = s.startsWith("path:");
            const QString text = path ? s.mid(5) : s;
            const QJsonArray r =
                browser
                    .evaluate(QStringLiteral("(%1)(%2, '%3')")
                                  .arg(QString::fromLatin1(Search).trimmed(),
                                       QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
                                           .mid(1)
                                           .chopped(1),
                                       path ? "path" : "name"),
                              600000)
                    .toArray();
            if (!browser.error().isEmpty()) {
                std::fprintf(stderr, "report_bench: %s\n", qPrintable(browser.error()));
                return 1;
            }
            std::printf("SEARCH scope=%s text=%s first_results_ms=%.0f done_ms=%.0f found=%lld rows_drawn=%d\n",
                        path ? "path" : "name", qPrintable(text), r[0].toDouble(), r[1].toDouble(),
                        static_cast<long long>(r[2].toDouble()), r[3].toInt());
        }
        browser.command("Performance.enable");
        const QJsonArray metrics = browser.command("Performance.getMetrics").value("metrics").toArray();
        double heap = 0;
        for (const QJsonValue& m : metrics)
            if (m.toObject().value("name") == "JSHeapUsedSize") heap = m.toObject().value("value").toDouble();
        std::printf("REPORT_MEMORY js_heap_mb=%.1f browser_pss_mb=%.1f\n", mb(heap), browserMemoryMb(browser.pid()));
    }
    if (!html.isEmpty()) {
        BrowserSession browser(chromium, scratch.path().toStdString() + "/html");
        browser.evaluate("1");
        const double cpu0 = browserCpuMs(browser.pid());
        const auto t0 = std::chrono::steady_clock::now();
        if (!browser.open(url(html))) return 1;
        browser.evaluate(
            "new Promise(done => { const w = () => document.readyState === 'complete' ? done(true) : setTimeout(w, 5); "
            "w(); })",
            600000);
        const double wall = secondsSince(t0) * 1000;
        const double cpu = browserCpuMs(browser.pid()) - cpu0;
        const double load = browser.evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd").toDouble();
        browser.command("Performance.enable");
        const QJsonArray metrics = browser.command("Performance.getMetrics").value("metrics").toArray();
        double heap = 0;
        for (const QJsonValue& m : metrics)
            if (m.toObject().value("name") == "JSHeapUsedSize") heap = m.toObject().value("value").toDouble();
        std::printf("HTML load_ms=%.0f load_cpu_ms=%.0f (%.0f from the command) js_heap_mb=%.1f browser_pss_mb=%.1f\n",
                    load, cpu, wall, mb(heap), browserMemoryMb(browser.pid()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString mode = args.takeFirst();
    if (mode == "write") return write(args);
    if (mode == "browse") return browse(args);
    return usage();
}
