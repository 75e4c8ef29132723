#pragma once
#include "ExitStatus.h"
#include "IndexOptions.h"
#include "SaveIndex.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// What `vellomar-cli index` writes.
enum class OutputFormat { Lines, Text, Html, Word, Jsonl, Csv, Report };

// The most threads --threads takes: far more than a disk can keep busy, and each costs a stack.
inline constexpr int MaxThreads = 256;

// Paths are the exact bytes given (CommandLine.h).
struct IndexCommandOptions {
    QByteArray root;  // absolute
    IndexOptions index;
    QStringList excludes;  // every pattern, those of --exclude-from included, in order
    QByteArray output;     // empty or "-": standard output
    OutputFormat format = OutputFormat::Lines;
    int threads = 0;  // 0: two per core
    bool quiet = false;
    // A snapshot's start time (seconds, nanoseconds) and host when not now and here: an
    // export of a stored scan gives those of the scan.
    std::optional<std::pair<qint64, quint32>> started;
    QString host;
};

struct DiffCommandOptions {
    QByteArray oldPath;  // the exact bytes of the names given
    QByteArray newPath;
    bool jsonl = false;
};

// The outcome of reading a command line: options to run with, or an exit at once: `text` on
// standard output (help) with Done, or the usage error `error` with `status`.
template <typename Options>
struct Parsed {
    std::optional<Options> options;
    ExitStatus status = ExitStatus::Done;
    QString text;
    QString error;
};

// `stopped` is asked while an --exclude-from file is read (it may be a pipe); when it says yes,
// the parse ends with ExitStatus::Interrupted and no text. Arguments are the exact bytes the
// program got.
Parsed<IndexCommandOptions> ParseIndexArguments(const QList<QByteArray>& args, const std::function<bool()>& stopped = {});
Parsed<DiffCommandOptions> ParseDiffArguments(const QList<QByteArray>& args);

QString MainUsage();
// The arguments that give `options` back through ParseIndexArguments (the root left out): what
// a scan made from the window keeps as its options.
QStringList IndexArguments(const IndexOptions& options);
const char* FormatName(OutputFormat format);
// The format an output name asks for by its extension: .txt, .htm/.html, .doc, .jsonl, .csv;
// any other name gets the index lines.
OutputFormat FormatForName(const QByteArray& path);
// The window's saved form a format is (text, HTML, Word), if it is one.
std::optional<OutputKind> SavedKind(OutputFormat format);
