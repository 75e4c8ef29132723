// vellomar-cli: the index of the window from a script, a snapshot of a tree and what changed
// between two snapshots.
#include "CliOptions.h"
#include "DiffCommand.h"
#include "IndexCommand.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

// Ctrl-C (or a TERM) asks the run to stop; the program then ends by itself, removing what it
// had begun to write, and answers 128 + the signal's number.
extern "C" void onSignal(int signal) {
    g_signal = signal;
    g_stop.store(true);
}

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

template <typename Options>
bool finished(const Parsed<Options>& parsed, int* code) {
    if (parsed.options) return false;
    print(parsed.exitCode == 0 ? stdout : stderr, parsed.text);
    // Reading an --exclude-from pipe may be what a signal cut short.
    *code = g_signal != 0 && parsed.exitCode != 0 ? 128 + g_signal : parsed.exitCode;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellomar-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLOMAR_VERSION));
    QStringList args = QCoreApplication::arguments().mid(1);

    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == u"--version" || command == u"-V") {
        print(stdout, QStringLiteral("vellomar-cli %1\n").arg(QStringLiteral(VELLOMAR_VERSION)));
        return 0;
    }
    if (command == u"--help" || command == u"-h" || command == u"help") {
        print(stdout, MainUsage());
        return 0;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int code = 0;
    if (command == u"index") {
        const auto parsed = ParseIndexArguments(args, [] { return g_stop.load(); });
        if (finished(parsed, &code)) return code;
        code = RunIndexCommand(*parsed.options, g_stop);
    } else if (command == u"diff") {
        // The file names as their bytes: argv[2] onwards stand where args does.
        QList<QByteArray> raw;
        for (int i = 2; i < argc; ++i) raw << QByteArray(argv[i]);
        const auto parsed = ParseDiffArguments(args, raw);
        if (finished(parsed, &code)) return code;
        code = RunDiffCommand(*parsed.options, g_stop);
    } else {
        print(stderr, command.isEmpty()
                          ? MainUsage()
                          : QStringLiteral("vellomar-cli: unknown command \"%1\"\n\n").arg(command) + MainUsage());
        return 2;
    }
    if (g_signal != 0 && code != 0) return 128 + g_signal;
    return code;
}
