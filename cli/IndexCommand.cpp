#include "IndexCommand.h"
#include "AppError.h"
#include "HtmlIndexBuilder.h"
#include "HtmlPage.h"
#include "IndexBuilder.h"
#include "OfficeWordExporter.h"
#include "OutputSink.h"
#include "RecordWriter.h"
#include "ReportCollector.h"
#include "ReportPage.h"
#include "TextFileWriter.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int Interrupted = 130;

// Ends the command when Ctrl-C came while the output was being written.
struct Stopped {};

void printError(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

// The window's side of a run, for a terminal: counts on standard error, messages kept for the
// exit status, and the snapshot or table written folder by folder.
class CliIndexView : public IndexView {
public:
    CliIndexView(bool showProgress, const std::atomic<bool>& stop) : showProgress_(showProgress), stop_(stop) {}
    void setRecords(RecordWriter* records) { records_ = records; }
    void setReport(ReportCollector* report) { report_ = report; }

    void clearList() override {}
    void showMessage(const QString& text) override { message_ = text; }
    void setStatus(const QString&) override {}
    void appendLines(const IndexList&) override {}
    void progress(qint64 folders, qint64 files) override {
        if (!showProgress_) return;
        const QByteArray text =
            QStringLiteral("\r正在索引：已访问%1个目录，已收录%2个文件\x1b[K").arg(folders).arg(files).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        shown_ = true;
    }
    void folderIndexed(const IndexedFolder& folder) override {
        if (records_) records_->folder(folder);
        if (report_) report_->folder(folder);
    }
    const std::atomic<bool>* stopFlag() const override { return &stop_; }

    void endProgress() {
        if (shown_) std::fputs("\r\x1b[K", stderr);
        shown_ = false;
    }
    const QString& message() const { return message_; }

private:
    bool showProgress_;
    const std::atomic<bool>& stop_;
    RecordWriter* records_ = nullptr;
    ReportCollector* report_ = nullptr;
    QString message_;
    bool shown_ = false;
};

// The lines in UTF-8, each ending in LF, converted a few hundred thousand characters at once
// rather than line by line.
void writeLines(const IndexList& lines, OutputSink& sink, const std::atomic<bool>& stop) {
    constexpr qsizetype StageChars = 512 * 1024;
    QString stage;
    stage.reserve(StageChars + 4096);
    auto flushStage = [&] {
        sink.buffer().append(stage.toUtf8());
        stage.resize(0);  // keeps the room
        sink.maybeFlush();
    };
    for (qsizetype i = 0; i < lines.count(); ++i) {
        stage.append(lines.at(i));
        stage.append(u'\n');
        if (stage.size() >= StageChars) {
            if (stop.load()) throw Stopped();
            flushStage();
        }
    }
    flushStage();
}

}  // namespace

int RunIndexCommand(const IndexCommandOptions& o, const std::atomic<bool>& stop) {
    const bool streamed =
        o.format == OutputFormat::Lines || o.format == OutputFormat::Jsonl || o.format == OutputFormat::Csv;
    const bool records = o.format == OutputFormat::Jsonl || o.format == OutputFormat::Csv;
    CliIndexView view(!o.quiet && ::isatty(STDERR_FILENO), stop);
    try {
        // A file that cannot be made is reported before the tree is walked.
        std::unique_ptr<OutputSink> sink;
        if (streamed) sink = std::make_unique<OutputSink>(o.output);
        std::unique_ptr<RecordWriter> writer;
        if (records) {
            writer = std::make_unique<RecordWriter>(o, *sink);
            writer->begin();
        }
        view.setRecords(writer.get());
        ReportData report;
        report.setNumbering(o.index.Numbering);
        ReportCollector reportCollector(report);
        if (o.format == OutputFormat::Report) view.setReport(&reportCollector);
        // Nothing here reads the keys: the run need not keep them.
        IndexOptions options = o.index;
        options.KeepKeys = false;
        IndexList lines;
        IndexKeyList keys;
        BuildIndex(o.root, options, view, lines, keys, SysCalls::real(), o.threads);
        view.endProgress();
        if (!view.message().isEmpty()) {
            printError(view.message());
            return 1;
        }
        if (stop.load()) return Interrupted;

        switch (o.format) {
        case OutputFormat::Lines: writeLines(lines, *sink, stop); break;
        case OutputFormat::Jsonl:
        case OutputFormat::Csv: writer->finish(lines); break;
        case OutputFormat::Text: WriteTextFile(lines, o.output); break;
        case OutputFormat::Html: WriteTextFile(HtmlPage(lines, HtmlCharsetFor(OutputCharset())), o.output); break;
        case OutputFormat::Report:
            reportCollector.finish(lines);
            WriteReportPage(report, o.output);
            break;
        case OutputFormat::Word: {
            OfficeWordExporter word;
            word.setStopFlag(&stop);
            if (!word.SaveAsWordDocument(o.output, lines)) {
                printError(QStringLiteral("word可能未安装"));
                return 1;
            }
            break;
        }
        }
        if (sink) {
            if (stop.load()) return Interrupted;
            sink->commit();
        }
        return 0;
    } catch (const AppError& e) {
        view.endProgress();
        // Ctrl-C on a terminal reaches the office helper too, which then reports that it was
        // stopped: that is the user's own stop, not an error to show.
        if (stop.load()) return Interrupted;
        printError(e.text());
        return 1;
    } catch (const SaveStopped&) {
        return Interrupted;
    } catch (const Stopped&) {
        return Interrupted;
    }
}
