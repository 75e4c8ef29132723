#include "CliOptions.h"
#include "AppError.h"
#include "ExcludeFile.h"
#include "ExitStatus.h"
#include "InputFile.h"
#include "SnapshotText.h"

#include <QFile>
#include <QFileInfo>

namespace {

const char IndexUsage[] = R"(usage: vellomar-cli index ROOT [options]

Indexes the folder tree at ROOT (an absolute path) as the window does and writes the index.

Options the window has, with its defaults:
  --no-subfolders          index ROOT's own files only
  --types LIST             all (default), or a comma list of txt, doc, html; "none" for no box
  --other-ext EXT          the extension box ("log" or ".log"); without --types, it alone
                           picks the files
  --allow KINDS            attribute kinds a file may have, a comma list of readonly, archive,
                           normal, hidden, system, sparse, compressed, encrypted, notindexed
                           (default archive,normal; "" for none)
  --numbering MODE         continuous (default), none or per-folder
  --strip-extension        entries without their extension
  --show-attributes        entries and headers with their attribute words

Beyond the window:
  --exclude PATTERN        leave out what matches, in .gitignore syntax, relative to ROOT
                           (repeatable; an excluded folder is not entered)
  --exclude-from FILE      patterns from FILE, one a line (a file or a pipe, at most 4 MiB)
  --max-depth N            enter folders at most N levels below ROOT
  --threads N              threads reading attributes (default: two per core)

Output:
  -o, --output FILE        write to FILE, in the format its extension names (.txt, .htm, .html,
                           .doc, .jsonl, .csv; else lines); a file is replaced only once complete
  --format FORMAT          lines (default, to standard output): the index lines in UTF-8;
                           text, html, word: what the window's "保存索引" writes (needs -o);
                           jsonl: a snapshot, one JSON object a line (docs/snapshot.schema.json);
                           csv: path, size, modified, attributes of each file, UTF-8 with BOM;
                           report: one HTML page (UTF-8) with a folder tree, sorting, search and
                           CSV export, for any size of tree (needs -o)
  -q, --quiet              no progress on standard error
  -h, --help               this text

Exit status: 0 done, 1 the run or the save failed (nothing written), 2 bad usage,
130 interrupted (Ctrl-C; nothing written).
)";

const char DiffUsage[] = R"(usage: vellomar-cli diff OLD.jsonl NEW.jsonl [--format text|jsonl]

Compares two snapshots written by "vellomar-cli index --format jsonl" (format version 1 or 2)
and lists the files added, removed, changed (size, mtime or attributes; which is named) and
moved (the same device, inode and size under another path), then those unknown: in one
snapshot only, below a folder that one of them could not read, so that nobody can tell
whether they came or went. A summary line ends the list.

  --format text            one line a difference (default)
  --format jsonl           one JSON object a difference, then a summary object
  -h, --help               this text

Exit status: 0 the snapshots agree, 1 they differ, 2 error (a file that cannot be read, is
not a complete snapshot, has a line longer than 1 MiB or a malformed record, or has a format
version other than 1 and 2), 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).
)";

const char MainText[] = R"(usage: vellomar-cli index ROOT [options]
       vellomar-cli diff OLD.jsonl NEW.jsonl [--format text|jsonl]
       vellomar-cli --version

Commands:
  index    index a folder tree as the Vellomar window does; lines, text, HTML, Word,
           a JSON Lines snapshot or CSV
  diff     what changed between two snapshots

"vellomar-cli COMMAND --help" describes each command.
)";

template <typename O>
Parsed<O> usageError(const QString& text) {
    Parsed<O> p;
    p.exitCode = 2;
    p.text = QStringLiteral("vellomar-cli: %1\n(\"vellomar-cli %2 --help\" lists the options)\n")
                 .arg(text, std::is_same_v<O, DiffCommandOptions> ? QStringLiteral("diff") : QStringLiteral("index"));
    return p;
}

template <typename O>
Parsed<O> helpText(const char* text) {
    Parsed<O> p;
    p.text = QString::fromUtf8(text);
    return p;
}

// Reads "--name value" and "--name=value"; `i` moves past what was used.
bool optionValue(const QStringList& args, qsizetype& i, const QString& name, QString* value, bool* missing) {
    const QString& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size()) {
            *missing = true;
            return true;
        }
        *value = args[++i];
        return true;
    }
    if (a.startsWith(name + u'=')) {
        *value = a.mid(name.size() + 1);
        return true;
    }
    return false;
}

bool parseCount(const QString& text, int min, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min) return false;
    *out = v;
    return true;
}

}  // namespace

const char* FormatName(OutputFormat f) {
    switch (f) {
    case OutputFormat::Lines: return "lines";
    case OutputFormat::Text: return "text";
    case OutputFormat::Html: return "html";
    case OutputFormat::Word: return "word";
    case OutputFormat::Jsonl: return "jsonl";
    case OutputFormat::Csv: return "csv";
    case OutputFormat::Report: return "report";
    }
    return "lines";
}

OutputFormat FormatForName(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"txt") return OutputFormat::Text;
    if (ext == u"htm" || ext == u"html") return OutputFormat::Html;
    if (ext == u"doc") return OutputFormat::Word;
    if (ext == u"jsonl") return OutputFormat::Jsonl;
    if (ext == u"csv") return OutputFormat::Csv;
    return OutputFormat::Lines;
}

QString MainUsage() { return QString::fromUtf8(MainText); }

Parsed<IndexCommandOptions> ParseIndexArguments(const QStringList& args, const std::function<bool()>& stopped) {
    using P = Parsed<IndexCommandOptions>;
    IndexCommandOptions o;
    bool typesGiven = false, formatGiven = false, rootGiven = false, onlyPositional = false;
    bool missing = false;  // an option at the end of the line without its value
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        QString v;
        auto value = [&](const char* name) { return optionValue(args, i, QString::fromLatin1(name), &v, &missing); };
        if (onlyPositional || !a.startsWith(u'-') || a == u"-") {
            if (rootGiven)
                return usageError<IndexCommandOptions>(QStringLiteral("one ROOT only, got also \"%1\"").arg(a));
            o.root = a;
            rootGiven = true;
        } else if (a == u"--") {
            onlyPositional = true;
        } else if (a == u"-h" || a == u"--help") {
            return helpText<IndexCommandOptions>(IndexUsage);
        } else if (a == u"--no-subfolders") {
            o.index.IncludeSubfolders = false;
        } else if (a == u"--strip-extension") {
            o.index.StripExtension = true;
        } else if (a == u"--show-attributes") {
            o.index.ShowAttributes = true;
        } else if (a == u"-q" || a == u"--quiet") {
            o.quiet = true;
        } else if (value("--types")) {
            if (missing) break;
            typesGiven = true;
            o.index.AllFiles = o.index.TxtFiles = o.index.DocFiles = o.index.HtmlFiles = false;
            for (const QString& t : v.split(u',', Qt::SkipEmptyParts)) {
                const QString w = t.trimmed().toLower();
                if (w == u"all")
                    o.index.AllFiles = true;
                else if (w == u"txt")
                    o.index.TxtFiles = true;
                else if (w == u"doc")
                    o.index.DocFiles = true;
                else if (w == u"html")
                    o.index.HtmlFiles = true;
                else if (w != u"none")
                    return usageError<IndexCommandOptions>(
                        QStringLiteral("unknown type \"%1\" in --types (all, txt, doc, html, none)").arg(t));
            }
        } else if (value("--other-ext")) {
            if (missing) break;
            o.index.OtherExtension = v;
        } else if (value("--allow")) {
            if (missing) break;
            AttributeSet allowed;
            for (const QString& k : v.split(u',', Qt::SkipEmptyParts)) {
                const QByteArray name = k.trimmed().toLower().toUtf8();
                const auto kind = snapshot::KindFromName(std::string_view(name.constData(), name.size()));
                static constexpr AttributeSet Boxes{
                    AttributeKind::ReadOnly,   AttributeKind::Archive,   AttributeKind::Normal,
                    AttributeKind::Hidden,     AttributeKind::System,    AttributeKind::Sparse,
                    AttributeKind::Compressed, AttributeKind::Encrypted, AttributeKind::NotIndexed};
                if (!kind || !Boxes.contains(*kind))
                    return usageError<IndexCommandOptions>(QStringLiteral("unknown kind \"%1\" in --allow").arg(k));
                allowed.insert(*kind);
            }
            o.index.AllowedAttributes = allowed;
        } else if (value("--numbering")) {
            if (missing) break;
            if (v == u"continuous")
                o.index.Numbering = Numbering::Continuous;
            else if (v == u"none")
                o.index.Numbering = Numbering::Unnumbered;
            else if (v == u"per-folder")
                o.index.Numbering = Numbering::PerFolder;
            else
                return usageError<IndexCommandOptions>(
                    QStringLiteral("--numbering takes continuous, none or per-folder"));
        } else if (value("--exclude")) {
            if (missing) break;
            o.excludes << v;
        } else if (value("--exclude-from")) {
            if (missing) break;
            QByteArray text;
            try {
                text = ReadExcludeFile(v, stopped);
            } catch (const AppError& e) {
                return usageError<IndexCommandOptions>(e.text());
            } catch (const InputStopped&) {
                P p;
                p.exitCode = ExitCode(ExitStatus::Interrupted);
                return p;
            }
            for (const QByteArray& line : text.split('\n')) o.excludes << QString::fromUtf8(line);
        } else if (value("--max-depth")) {
            if (missing) break;
            if (!parseCount(v, 0, &o.index.MaxDepth))
                return usageError<IndexCommandOptions>(QStringLiteral("--max-depth takes a number from 0"));
        } else if (value("--threads")) {
            if (missing) break;
            if (!parseCount(v, 1, &o.threads))
                return usageError<IndexCommandOptions>(QStringLiteral("--threads takes a number from 1"));
        } else if (value("-o") || value("--output")) {
            if (missing) break;
            o.output = v;
        } else if (value("--format")) {
            if (missing) break;
            formatGiven = true;
            const QString f = v.toLower();
            if (f == u"lines")
                o.format = OutputFormat::Lines;
            else if (f == u"text")
                o.format = OutputFormat::Text;
            else if (f == u"html")
                o.format = OutputFormat::Html;
            else if (f == u"word")
                o.format = OutputFormat::Word;
            else if (f == u"jsonl")
                o.format = OutputFormat::Jsonl;
            else if (f == u"csv")
                o.format = OutputFormat::Csv;
            else if (f == u"report")
                o.format = OutputFormat::Report;
            else
                return usageError<IndexCommandOptions>(
                    QStringLiteral("unknown format \"%1\" (lines, text, html, word, jsonl, csv, report)").arg(v));
        } else {
            return usageError<IndexCommandOptions>(QStringLiteral("unknown option \"%1\"").arg(a));
        }
    }
    if (missing) return usageError<IndexCommandOptions>(QStringLiteral("%1 needs a value").arg(args[i]));
    if (!rootGiven) return usageError<IndexCommandOptions>(QStringLiteral("ROOT is missing"));
    // The extension box alone picks the files: nobody types one to have it ignored.
    if (!typesGiven && !o.index.OtherExtension.isEmpty()) o.index.AllFiles = false;
    for (const QString& pattern : o.excludes) o.index.Exclude.add(pattern.toUtf8().toStdString());
    if (!formatGiven && !o.output.isEmpty() && o.output != u"-") o.format = FormatForName(o.output);
    const bool toStandardOutput = o.output.isEmpty() || o.output == u"-";
    if (toStandardOutput && (o.format == OutputFormat::Text || o.format == OutputFormat::Html ||
                             o.format == OutputFormat::Word || o.format == OutputFormat::Report))
        return usageError<IndexCommandOptions>(QStringLiteral("--format %1 writes a file: name it with -o")
                                                   .arg(QString::fromLatin1(FormatName(o.format))));
    // A snapshot, a table and a report record every kind of each entry, not just what the verdict needs.
    o.index.AllKinds =
        o.format == OutputFormat::Jsonl || o.format == OutputFormat::Csv || o.format == OutputFormat::Report;
    P p;
    p.options = std::move(o);
    return p;
}

Parsed<DiffCommandOptions> ParseDiffArguments(const QStringList& args, const QList<QByteArray>& raw) {
    DiffCommandOptions o;
    QList<QByteArray> files;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString v;
        bool missing = false;
        if (onlyPositional || !a.startsWith(u'-') || a == u"-") {
            // A name is the bytes typed: one that is no UTF-8 does not survive a QString.
            files << (i < raw.size() ? raw[i] : QFile::encodeName(a));
        } else if (a == u"--") {
            onlyPositional = true;
        } else if (a == u"-h" || a == u"--help") {
            return helpText<DiffCommandOptions>(DiffUsage);
        } else if (optionValue(args, i, QStringLiteral("--format"), &v, &missing)) {
            if (missing) return usageError<DiffCommandOptions>(QStringLiteral("--format needs a value"));
            if (v == u"jsonl")
                o.jsonl = true;
            else if (v == u"text")
                o.jsonl = false;
            else
                return usageError<DiffCommandOptions>(QStringLiteral("--format takes text or jsonl"));
        } else {
            return usageError<DiffCommandOptions>(QStringLiteral("unknown option \"%1\"").arg(a));
        }
    }
    if (files.size() != 2)
        return usageError<DiffCommandOptions>(QStringLiteral("diff takes two snapshots, OLD and NEW"));
    o.oldPath = files[0];
    o.newPath = files[1];
    Parsed<DiffCommandOptions> p;
    p.options = std::move(o);
    return p;
}
