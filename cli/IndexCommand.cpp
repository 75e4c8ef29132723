#include "IndexCommand.h"
#include "AppError.h"
#include "AtomicFile.h"
#include "ErrorPrinter.h"
#include "ExitStatus.h"
#include "IndexBuilder.h"
#include "OfficeWordExporter.h"
#include "OutputSink.h"
#include "RecordWriter.h"
#include "SaveIndex.h"
#include "ReportCollector.h"
#include "ReportPage.h"

#include <QFile>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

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
    // Said as soon as it is known, so that a long run's log shows it beside the time it came.
    void folderUnreadable(const QString& folder, const QString& reason, bool) override {
        endProgress();
        PrintError(QStringLiteral("cannot read %1: %2").arg(folder, reason));
        ++unreadable_;
    }
    const std::atomic<bool>* stopFlag() const override { return &stop_; }

    void endProgress() {
        if (shown_) std::fputs("\r\x1b[K", stderr);
        shown_ = false;
    }
    const QString& message() const { return message_; }
    qint64 unreadable() const { return unreadable_; }

private:
    bool showProgress_;
    const std::atomic<bool>& stop_;
    RecordWriter* records_ = nullptr;
    ReportCollector* report_ = nullptr;
    QString message_;
    bool shown_ = false;
    qint64 unreadable_ = 0;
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
            if (stop.load()) throw SaveStopped();
            flushStage();
        }
    }
    flushStage();
}


}  // namespace

ExitStatus RunIndexCommand(const IndexCommandOptions& o, const std::atomic<bool>& stop, FolderSource* source) {
    const std::optional<OutputKind> saved = SavedKind(o.format);
    const bool records = o.format == OutputFormat::Jsonl || o.format == OutputFormat::Csv;
    CliIndexView view(!o.quiet && ::isatty(STDERR_FILENO), stop);
    try {
        // The output is made (or its folder checked) before the tree is walked: a name that
        // cannot be written is told at once, not after an hour's walk.
        std::unique_ptr<OutputSink> sink;
        std::unique_ptr<AtomicFile> savedFile;
        if (!saved)
            sink = std::make_unique<OutputSink>(o.output, &stop);
        else if (*saved == OutputKind::Word)
            AtomicFile::CheckFolder(o.output);  // the office makes the document, at the end
        else
            savedFile =
                std::make_unique<AtomicFile>(o.output, AtomicFile::Options{AtomicFile::Streams::WrittenTo, &stop});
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
        IndexOptions options = o.index;
        // Nothing here reads the keys: the run need not keep them.
        options.KeepKeys = false;
        // An output inside the tree is never listed, neither the file being written nor the
        // old one it replaces: two runs over an unchanged tree give the same output.
        const AtomicFile* own = sink ? sink->file() : savedFile.get();
        if (own)
            for (const AtomicFile::FileId& id : own->ownFiles()) options.LeftOut.emplace_back(id.dev, id.ino);
        IndexList lines;
        IndexKeyList keys;
        if (source)
            BuildIndexOfBytesFrom(*source, o.root.toStdString(), options, view, lines, keys);
        else
            BuildIndexOfBytes(o.root.toStdString(), options, view, lines, keys, SysCalls::real(), o.threads);
        view.endProgress();
        if (!view.message().isEmpty()) {
            PrintError(view.message());
            return ExitStatus::Failed;
        }
        if (stop.load()) return ExitStatus::Interrupted;

        if (saved) {
            OfficeWordExporter word;
            word.setStopFlag(&stop);
            if (!WriteIndexAs(*saved, lines, QFile::decodeName(o.output), keys, &word, savedFile.get())) {
                PrintError(QString::fromUtf16(WordNotInstalled));
                return ExitStatus::Failed;
            }
        } else {
            if (records) {
                writer->finish(lines);
            } else if (o.format == OutputFormat::Report) {
                reportCollector.finish(lines);
                WriteReportPage(report, [&](QByteArray& piece) {
                    sink->buffer() += piece;
                    piece.clear();
                    sink->maybeFlush();
                });
            } else {
                writeLines(lines, *sink, stop);
            }
            sink->commit();
        }
        return view.unreadable() > 0 ? ExitStatus::Incomplete : ExitStatus::Done;
    } catch (const AppError& e) {
        view.endProgress();
        // Ctrl-C on a terminal reaches the office helper too, which then reports that it was
        // stopped: that is the user's own stop, not an error to show.
        if (stop.load()) return ExitStatus::Interrupted;
        PrintError(AboutPath(e.path(), e.text()));
        return ExitStatus::Failed;
    } catch (const SaveStopped&) {
        view.endProgress();
        return ExitStatus::Interrupted;
    }
}
