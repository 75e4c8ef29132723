#include "DiffCommand.h"
#include "AppError.h"
#include "ExitStatus.h"
#include "InputFile.h"
#include "SnapshotDiff.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <unistd.h>

namespace {

// Everything to standard output, as it comes; a write cut short by a signal goes on.
void WriteOut(const QByteArray& bytes, const std::atomic<bool>& stop) {
    const char* p = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        if (stop.load()) throw InputStopped{};
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw AppError(
                QStringLiteral("cannot write the differences: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int RunDiffCommand(const DiffCommandOptions& o, const std::atomic<bool>& stop) {
    try {
        // The two files are read (and sorted) at once: that is most of the work. When one
        // fails, the other, perhaps waiting on a pipe, gives up too.
        std::atomic<bool> abandon{false};
        const std::function<bool()> stopped = [&] { return stop.load() || abandon.load(); };
        Snapshot before;
        std::exception_ptr beforeError;
        std::thread reader([&] {
            try {
                before = ReadSnapshot(o.oldPath, stopped);
            } catch (...) {
                beforeError = std::current_exception();
                abandon = true;
            }
        });
        Snapshot after;
        std::exception_ptr afterError;
        try {
            after = ReadSnapshot(o.newPath, stopped);
        } catch (...) {
            afterError = std::current_exception();
            abandon = true;
        }
        reader.join();
        if (stop.load()) return ExitCode(ExitStatus::Interrupted);
        // The first failure is the one to tell, not the other side's giving up.
        const auto firstFailure = [](const std::exception_ptr& e) {
            try {
                std::rethrow_exception(e);
            } catch (const InputStopped&) {
                return false;
            } catch (...) {
                return true;
            }
        };
        if (beforeError && firstFailure(beforeError)) std::rethrow_exception(beforeError);
        if (afterError) std::rethrow_exception(afterError);
        const SnapshotComparison c = CompareSnapshots(before, after);
        WriteComparison(c, o.jsonl, [&](const QByteArray& piece) { WriteOut(piece, stop); });
        return ExitCode(c.differs() ? ExitStatus::SnapshotsDiffer : ExitStatus::Done);
    } catch (const InputStopped&) {
        return ExitCode(ExitStatus::Interrupted);
    } catch (const std::bad_alloc&) {
        std::fputs("vellomar-cli: not enough memory to compare the snapshots\n", stderr);
        return ExitCode(ExitStatus::Usage);
    } catch (const AppError& e) {
        const QByteArray text = QStringLiteral("vellomar-cli: %1\n").arg(e.text()).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        return ExitCode(ExitStatus::Usage);
    }
}
