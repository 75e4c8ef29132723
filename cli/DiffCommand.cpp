#include "DiffCommand.h"
#include "AppError.h"
#include "ErrorPrinter.h"
#include "ShownPath.h"
#include "SnapshotDiff.h"
#include "SnapshotText.h"

#include <QFile>
#include <cstdio>
#include <exception>
#include <thread>

ExitStatus RunDiffCommand(const DiffCommandOptions& o) {
    const QString oldName = QFile::decodeName(o.oldPath), newName = QFile::decodeName(o.newPath);
    try {
        // The two files are read and sorted at once: that is most of the work.
        Snapshot before;
        std::exception_ptr beforeError;
        std::thread reader([&] {
            try {
                before = ReadSnapshot(oldName);
                SortByPath(before);
            } catch (...) {
                beforeError = std::current_exception();
            }
        });
        Snapshot after;
        std::exception_ptr afterError;
        try {
            after = ReadSnapshot(newName);
            SortByPath(after);
        } catch (...) {
            afterError = std::current_exception();
        }
        reader.join();
        if (beforeError) std::rethrow_exception(beforeError);
        if (afterError) std::rethrow_exception(afterError);
        if (before.version != after.version)
            throw AppError(QStringLiteral("the snapshots have different format versions (%1: %2, %3: %4)")
                               .arg(ShownPath(o.oldPath))
                               .arg(before.version)
                               .arg(ShownPath(o.newPath))
                               .arg(after.version));
        if (before.version != snapshot::FormatVersion)
            throw AppError(QStringLiteral("the snapshots have format version %1; this program reads version %2")
                               .arg(before.version)
                               .arg(snapshot::FormatVersion));
        const SnapshotComparison c = CompareSnapshots(before, after);
        const QByteArray text = FormatComparison(c, o.jsonl);
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        if (std::fflush(stdout) != 0) throw AppError(QStringLiteral("cannot write the differences"));
        return c.differences.empty() ? ExitStatus::Done : ExitStatus::SnapshotsDiffer;
    } catch (const AppError& e) {
        PrintError(e.text());
        return ExitStatus::Usage;
    }
}
