// Runs one indexing run with the program's default options (--threads N: with N threads
// reading attributes; 0, the default, is the program's choice) and prints one line of
// key=value figures, e.g.
//   RESULT threads=0 engine_s=3.412 lines=1000112 keys=1000112 peak_mb=287.4 lines_mb=... keys_mb=...
// With --save-text FILE it then writes the lines as the text file the program saves (adds
// save_text_s), with --save-html FILE the HTML page as the save command makes it (adds
// save_html_s); then peak_after_save_mb. One run per process, so that the peak is the run's own.
#include "AppError.h"
#include "IndexBuilder.h"
#include "IndexKeyList.h"
#include "IndexList.h"
#include "IndexOptions.h"
#include "SilentView.h"
#ifdef VELLOMAR_BENCH_SAVE
#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "TextFileWriter.h"
#endif

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

double peakMb() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int usage() {
    std::fprintf(stderr, "usage: vellomar_bench ROOT [--threads N] [--save-text FILE] [--save-html FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString root, saveText, saveHtml;
    int threads = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--threads") && hasValue) {
            bool ok = false;
            threads = args[++i].toInt(&ok);
            if (!ok || threads < 0) return usage();
        } else if (args[i] == QLatin1String("--save-text") && hasValue) {
            saveText = args[++i];
        } else if (args[i] == QLatin1String("--save-html") && hasValue) {
            saveHtml = args[++i];
        } else if (args[i].startsWith(QLatin1String("--")) || !root.isEmpty()) {
            return usage();
        } else {
            root = args[i];
        }
    }
    if (root.isEmpty()) return usage();
#ifndef VELLOMAR_BENCH_SAVE
    if (!saveText.isEmpty() || !saveHtml.isEmpty()) {
        std::fprintf(stderr, "vellomar_bench: built without the output library, saving is not available\n");
        return 2;
    }
#endif

    SilentView view;
    IndexList lines;
    IndexKeyList keys;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        BuildIndex(root, IndexOptions{}, view, lines, keys, SysCalls::real(), threads);
    } catch (const AppError& e) {
        std::fprintf(stderr, "vellomar_bench: the run ended with an error: %s\n", e.what());
        return 1;
    }
    const double engineSeconds = secondsSince(t0);
    if (!view.message.isEmpty()) {
        std::fprintf(stderr, "vellomar_bench: %s\n", view.message.toUtf8().constData());
        return 1;
    }
    const double peak = peakMb();
    std::printf("RESULT threads=%d engine_s=%.3f lines=%lld keys=%lld peak_mb=%.1f lines_mb=%.1f keys_mb=%.1f", threads,
                engineSeconds, static_cast<long long>(lines.count()), static_cast<long long>(keys.count()), peak,
                mb(lines.memoryUsed()), mb(keys.memoryUsed()));

#ifdef VELLOMAR_BENCH_SAVE
    try {
        if (!saveText.isEmpty()) {
            const auto t1 = std::chrono::steady_clock::now();
            WriteTextFile(lines, saveText);
            std::printf(" save_text_s=%.3f", secondsSince(t1));
        }
        if (!saveHtml.isEmpty()) {
            // As the save command does it: the page is written as it is made.
            const auto t1 = std::chrono::steady_clock::now();
            keys.setPage(std::make_unique<HtmlPage>(lines, HtmlCharsetFor(OutputCharset())));
            WriteTextFile(*keys.page(), saveHtml);
            std::printf(" save_html_s=%.3f", secondsSince(t1));
        }
    } catch (const AppError& e) {
        std::printf("\n");
        std::fprintf(stderr, "vellomar_bench: saving failed: %s\n", e.what());
        return 1;
    }
    if (!saveText.isEmpty() || !saveHtml.isEmpty()) std::printf(" peak_after_save_mb=%.1f", peakMb());
#endif
    std::printf("\n");
    return 0;
}
