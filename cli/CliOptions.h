#pragma once
#include "IndexOptions.h"

#include <QString>
#include <QStringList>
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
    QString oldPath;
    QString newPath;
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

Parsed<IndexCommandOptions> ParseIndexArguments(const QStringList& args);
Parsed<DiffCommandOptions> ParseDiffArguments(const QStringList& args);

QString MainUsage();
const char* FormatName(OutputFormat format);
// The format an output name asks for by its extension: .txt, .htm/.html, .doc, .jsonl, .csv;
// any other name gets the index lines.
OutputFormat FormatForName(const QString& path);
