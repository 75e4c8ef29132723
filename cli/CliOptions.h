#pragma once
#include "IndexOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What `vellomar-cli index` writes.
enum class OutputFormat { Lines, Text, Html, Word, Jsonl, Csv, Report };

struct IndexCommandOptions {
    QString root;  // as typed; the run refuses a relative one
    IndexOptions index;
    QStringList excludes;  // every pattern, those of --exclude-from included, in order
    QString output;        // empty or "-": standard output
    OutputFormat format = OutputFormat::Lines;
    int threads = 0;  // 0: two per core
    bool quiet = false;
};

struct DiffCommandOptions {
    QByteArray oldPath;  // the exact bytes of the names given
    QByteArray newPath;
    bool jsonl = false;
};

// The outcome of reading a command line: options to run with, or an exit at once with `text`
// on standard output (help, version) or standard error (a usage error, status 2).
template <typename Options>
struct Parsed {
    std::optional<Options> options;
    int exitCode = 0;
    QString text;
};

// `stopped` is asked while an --exclude-from file is read (it may be a pipe); when it says yes,
// the parse ends with ExitStatus::Interrupted and no text.
Parsed<IndexCommandOptions> ParseIndexArguments(const QStringList& args, const std::function<bool()>& stopped = {});
// `raw` holds the bytes of each argument as the program got them, for the two file names;
// without it they are encoded back from `args`, which loses bytes that are not UTF-8.
Parsed<DiffCommandOptions> ParseDiffArguments(const QStringList& args, const QList<QByteArray>& raw = {});

QString MainUsage();
const char* FormatName(OutputFormat format);
// The format an output name asks for by its extension: .txt, .htm/.html, .doc, .jsonl, .csv;
// any other name gets the index lines.
OutputFormat FormatForName(const QString& path);
