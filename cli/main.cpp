// vellomar-cli: the index of the window from a script, a snapshot of a tree and what changed
// between two snapshots.
#include "AppError.h"
#include "CatalogCommand.h"
#include "CliOptions.h"
#include "CommandLine.h"
#include "DiffCommand.h"
#include "ErrorPrinter.h"
#include "ExitStatus.h"
#include "IndexCommand.h"
#include "OutputSink.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <exception>
#include <new>
#include <system_error>

namespace {

std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

// Ctrl-C (or a TERM) asks the run to stop; the program then ends by itself, removing what it
// had begun to write, and answers with the signal's status.
extern "C" void onSignal(int signal) {
    g_signal = signal;
    g_stop.store(true);
}

template <typename Options>
bool finished(const Parsed<Options>& parsed, ExitStatus* status) {
    if (parsed.options) return false;
    if (parsed.error.isEmpty())
        WriteStandardOutput(parsed.text.toLocal8Bit());
    else
        PrintError(parsed.error);
    *status = parsed.status;
    return true;
}

ExitStatus run(const QString& command, const QList<QByteArray>& args) {
    ExitStatus status = ExitStatus::Done;
    if (command == u"index") {
        // Reading an --exclude-from pipe may be what a signal cuts short.
        const auto parsed = ParseIndexArguments(args, [] { return g_stop.load(); });
        if (finished(parsed, &status)) return status;
        return RunIndexCommand(*parsed.options, g_stop);
    }
    if (command == u"diff") {
        const auto parsed = ParseDiffArguments(args);
        if (finished(parsed, &status)) return status;
        return RunDiffCommand(*parsed.options, g_stop);
    }
    if (command == u"catalog") {
        return static_cast<ExitStatus>(RunCatalogCommand(args, g_stop));
    }
    if (command.isEmpty())
        PrintText(stderr, MainUsage());
    else
        PrintError(QStringLiteral("unknown command \"%1\"\n\n%2").arg(command, MainUsage()));
    return ExitStatus::Usage;
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    // Whatever fails for want of memory or of a thread (a small address-space limit, say) ends
    // with a message and the status of a failed run, never with an abort and a core.
    try {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("vellomar-cli"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VELLOMAR_VERSION));
        QList<QByteArray> args = ArgumentBytes(argc, argv);

        const QString command = args.isEmpty() ? QString() : ArgumentText(args.takeFirst());
        if (command == u"--version" || command == u"-V") {
            WriteStandardOutput(
                QStringLiteral("vellomar-cli %1\n").arg(QStringLiteral(VELLOMAR_VERSION)).toLocal8Bit());
            return ExitCode(ExitStatus::Done);
        }
        if (command == u"--help" || command == u"-h" || command == u"help") {
            WriteStandardOutput(MainUsage().toLocal8Bit());
            return ExitCode(ExitStatus::Done);
        }

        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);

        const ExitStatus status = run(command, args);
        // A stop the command saw ends with the signal's own status; one that came after the
        // output was complete changes nothing.
        if (status == ExitStatus::Interrupted && g_signal == SIGTERM) return ExitCode(ExitStatus::Terminated);
        return ExitCode(status);
    } catch (const AppError& e) {  // help or version text that could not be written
        PrintError(e.text());
    } catch (const std::bad_alloc&) {
        PrintError(QStringLiteral("cannot go on: out of memory"));
    } catch (const std::system_error& e) {
        // What std::thread and the like throw when the system refuses a thread or its stack.
        PrintError(
            QStringLiteral("cannot go on for want of memory or threads (%1)").arg(QString::fromLocal8Bit(e.what())));
    } catch (const std::exception& e) {
        PrintError(QStringLiteral("cannot go on: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    return ExitCode(ExitStatus::Failed);
}
