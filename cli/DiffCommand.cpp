#include "DiffCommand.h"
#include "AppError.h"
#include "SnapshotDiff.h"
#include "SnapshotText.h"

#include <cstdio>
#include <exception>
#include <thread>

int RunDiffCommand(const DiffCommandOptions& o) {
    try {
        // The two files are read and sorted at once: that is most of the work.
        Snapshot before;
        std::exception_ptr beforeError;
        std::thread reader([&] {
            try {
                before = ReadSnapshot(o.oldPath);
                SortByPath(before);
            } catch (...) {
                beforeError = std::current_exception();
            }
        });
        Snapshot after;
        std::exception_ptr afterError;
        try {
            after = ReadSnapshot(o.newPath);
            SortByPath(after);
        } catch (...) {
            afterError = std::current_exception();
        }
        reader.join();
        if (beforeError) std::rethrow_exception(beforeError);
        if (afterError) std::rethrow_exception(afterError);
        if (before.version != after.version)
            throw AppError(QStringLiteral("the snapshots have different format versions (%1: %2, %3: %4)")
                               .arg(o.oldPath)
                               .arg(before.version)
                               .arg(o.newPath)
                               .arg(after.version));
        if (before.version != snapshot::FormatVersion)
            throw AppError(QStringLiteral("the snapshots have format version %1; this program reads version %2")
                               .arg(before.version)
                               .arg(snapshot::FormatVersion));
        const SnapshotComparison c = CompareSnapshots(before, after);
        const QByteArray text = FormatComparison(c, o.jsonl);
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        if (std::fflush(stdout) != 0) throw AppError(QStringLiteral("cannot write the differences"));
        return c.differences.empty() ? 0 : 1;
    } catch (const AppError& e) {
        const QByteArray text = QStringLiteral("vellomar-cli: %1\n").arg(e.text()).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        return 2;
    }
}
