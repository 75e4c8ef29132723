/*
 * Turns the arguments of the `index` and `diff` commands into option structures, or into a help
 * text or an error with its exit status, and can write index options back as arguments. Both
 * parsers walk the list once, take an option's value through one shared helper that moves the
 * index, and return a `Parsed` at the first error or at a help request. What depends on several
 * options together, such as the output format or the file types, is settled after the walk, so
 * options may come in any order. Paths stay as raw bytes; words and messages are handled as text.
 */
#include "CliOptions.h"
#include "AppError.h"
#include "CommandLine.h"
#include "ExcludeFile.h"
#include "ExitStatus.h"
#include "InputFile.h"
#include "SelectableKinds.h"
#include "ShownPath.h"
#include "SnapshotText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The numbers follow the `arg` calls of ParseIndexArguments, not the reading order: %1 to %6 are
// exit statuses, %7 is the thread limit, %8 lists the selectable kinds and %9 those on by default.
// A new placeholder needs its argument at the matching place there. The text holds Chinese
// characters, so it has to be decoded as UTF-8.
const char IndexUsage[] = R"(usage: vellomar-cli index ROOT [options]

Indexes the folder tree at ROOT (an absolute path) as the window does and writes the index.

Options the window has, with its defaults:
  --no-subfolders          index ROOT's own files only
  --types LIST             all (default), or a comma list of txt, doc, html; "none" for no box
  --other-ext EXT          the extension box ("log" or ".log"); without --types, it alone
                           picks the files
  --allow KINDS            attribute kinds a file may have, a comma list of
                           %8
                           (default %9; "" for none)
  --numbering MODE         continuous (default), none or per-folder
  --strip-extension        entries without their extension
  --show-attributes        entries and headers with their attribute words

Beyond the window:
  --exclude PATTERN        leave out what matches, in .gitignore syntax, relative to ROOT
                           (repeatable; an excluded folder is not entered)
  --exclude-from FILE      patterns from FILE, one a line (a file or a pipe, at most 4 MiB)
  --max-depth N            enter folders at most N levels below ROOT
  --threads N              threads reading attributes (default: two per core)
  --follow-all-paths       enter a folder by every path that reaches it, as the window does;
                           by default each real folder is entered once and another path to it
                           is listed as its header only (links that fan out cannot make the
                           run endless)

Output:
  -o, --output FILE        write to FILE, in the format its extension names (.txt, .htm, .html,
                           .doc, .jsonl, .csv; else lines); a file is replaced only once complete
  --format FORMAT          lines (default, to standard output): the index lines in UTF-8;
                           text, html, word: what the window's "保存索引" writes (needs -o);
                           jsonl: a snapshot, one JSON object a line (docs/snapshot.schema.json);
                           csv: path, size, modified, attributes (and path_base64) of each
                           file, UTF-8 with BOM;
                           report: one HTML page (UTF-8) with a folder tree, sorting, search and
                           CSV export, for any size of tree (needs -o)
  -q, --quiet              no progress on standard error
  -h, --help               this text

Paths (ROOT, FILE) are used as the exact bytes given. ROOT must be absolute.
--threads takes 1 to %7. CSV: a path that is no UTF-8 has its bytes in base64 in
path_base64; a cell starting with = + - @, tab or CR gets a leading apostrophe.

Exit status: %1 done; %2 the run or the save failed, nothing written (also for want of
memory or threads); %3 bad usage; %4 written, but some folders could not be read (each
named on standard error as "vellomar-cli: cannot read PATH: REASON"); %5 interrupted (Ctrl-C), %6 terminated (SIGTERM): nothing
written, an old file as it was.
)";

// The five placeholders are filled by one `arg` call in ParseDiffArguments, in the order agree,
// differ, error, interrupted, terminated.
const char DiffUsage[] = R"(usage: vellomar-cli diff OLD.jsonl NEW.jsonl [--format text|jsonl]

Compares two snapshots written by "vellomar-cli index --format jsonl" (format version 1 or 2)
and lists the files added, removed, changed (size, mtime or attributes; which is named) and
moved (the same device, inode and size under another path), then those unknown: in one
snapshot only, below a folder that one of them could not read, so that nobody can tell
whether they came or went. A summary line ends the list.

  --format text            one line a difference (default)
  --format jsonl           one JSON object a difference, then a summary object
  -h, --help               this text

Exit status: %1 the snapshots agree, %2 they differ, %3 error (a file that cannot be read,
is not a complete snapshot, has a line longer than 1 MiB or a malformed record, or has a format
version other than 1 and 2; bad usage), %4 interrupted (Ctrl-C), %5 terminated (SIGTERM).
)";

// Shown as it stands by MainUsage, with no `arg` call: a placeholder added here would be printed
// literally.
const char MainText[] = R"(usage: vellomar-cli index ROOT [options]
       vellomar-cli diff OLD.jsonl NEW.jsonl [--format text|jsonl]
       vellomar-cli catalog add|import|list|search|diff|export|remove ...
       vellomar-cli --version

Commands:
  index    index a folder tree as the Vellomar window does; lines, text, HTML, Word,
           a JSON Lines snapshot or CSV
  diff     what changed between two snapshots
  catalog  every scan of every disk and share in one file: search, compare, export

"vellomar-cli COMMAND --help" describes each command.
)";

QString StatusNumber(ExitStatus status) { return QString::number(ExitCode(status)); }

// The --allow words of the selectable kinds `pick` takes, in the window's order.
template <typename Pick>
QString KindWords(Pick pick, QStringView separator) {
    QStringList words;
    // The length is passed with the pointer, so a word needs no terminating zero.
    for (const SelectableKind& row : SelectableKinds)
        if (pick(row)) words << QString::fromLatin1(row.cliWord.data(), static_cast<qsizetype>(row.cliWord.size()));
    return words.join(separator);
}

// Builds a failed result: the status is Usage and `options` is left unset. The command named in
// the hint follows from the type O: DiffCommandOptions gives "diff", whatever else gives "index",
// so a third option type would need its own case.
template <typename O>
Parsed<O> usageError(const QString& text) {
    Parsed<O> p;
    p.status = ExitStatus::Usage;
    // Both values go into one `arg` call, which replaces them in a single pass. With two chained
    // calls, a "%2" typed by the user and quoted in `text` would be taken for the second
    // placeholder.
    p.error = QStringLiteral("%1\n(\"vellomar-cli %2 --help\" lists the options)")
                  .arg(text, std::is_same_v<O, DiffCommandOptions> ? QStringLiteral("diff") : QStringLiteral("index"));
    return p;
}

// Sets the text alone; status and error keep the values a new Parsed has.
template <typename O>
Parsed<O> helpText(const QString& text) {
    Parsed<O> p;
    p.text = text;
    return p;
}

// Reads "--name value" and "--name=value" as bytes; `i` moves past what was used.
bool optionValue(const QList<QByteArray>& args, qsizetype& i, const char* name, QByteArray* value, bool* missing) {
    // This reference stays on the option itself when `i` moves on to the value.
    const QByteArray& a = args[i];
    const QByteArray n(name);
    if (a == n) {
        // The option is recognised but nothing follows it: true is returned with `missing` set,
        // and `i` stays on the option, so the caller can name it. Callers have to test `missing`
        // before they use the value.
        if (i + 1 >= args.size()) {
            *missing = true;
            // True here means "this was the option", not "a value was read"; false would send the
            // caller on to "unknown option".
            return true;
        }
        *value = args[++i];
        // The next argument is taken whatever it looks like, even if empty or starting with a
        // dash: `--exclude --quiet` makes "--quiet" a pattern.
        return true;
    }
    // The name must be followed directly by "=", so "--exclude" does not match "--exclude-from=x".
    // For "--threads=8" the name has 9 bytes and the value starts at byte 10, giving "8";
    // "--threads=" gives an empty value.
    if (a.startsWith(n + '=')) {
        *value = a.mid(n.size() + 1);
        return true;
    }
    return false;
}

// Reads a whole number between `min` and `max`, both included. Text that is no number, or one too
// large for int, clears `ok` and is refused like a value out of range; `out` is then left
// untouched.
bool parseCount(const QByteArray& text, int min, int max, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

// Gives the same words that `--format` accepts in ParseIndexArguments; the two lists have to
// change together.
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
    // Reached only by a value that is none of the enumerators above.
    return "lines";
}

// Picks the format from the extension of an output path, ignoring case. Report is not among the
// results: a name in .html means Html, and a report has to be asked for with `--format report`.
OutputFormat FormatForName(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    // A dot before the last slash belongs to a folder: in "/a.b/out" the dot is at 2 and the slash
    // at 4, so there is no extension. With neither in the name both are -1, which also ends here.
    // "out/.csv" has its dot after the slash and counts as csv.
    if (dot <= slash) return OutputFormat::Lines;
    const QString ext = QString::fromUtf8(path.mid(dot + 1)).toLower();
    if (const auto kind = KindForExtension(ext)) {
        switch (*kind) {
        case OutputKind::Text: return OutputFormat::Text;
        case OutputKind::Html: return OutputFormat::Html;
        case OutputKind::Word: return OutputFormat::Word;
        }
    }
    if (ext == u"jsonl") return OutputFormat::Jsonl;
    if (ext == u"csv") return OutputFormat::Csv;
    return OutputFormat::Lines;
}

// Maps the formats that have an OutputKind and gives nullopt for the others. Report is among those
// others although it also needs a file, so ParseIndexArguments tests for it separately.
std::optional<OutputKind> SavedKind(OutputFormat format) {
    switch (format) {
    case OutputFormat::Text: return OutputKind::Text;
    case OutputFormat::Html: return OutputKind::Html;
    case OutputFormat::Word: return OutputKind::Word;
    case OutputFormat::Lines:
    case OutputFormat::Jsonl:
    case OutputFormat::Csv:
    case OutputFormat::Report: return std::nullopt;
    }
    return std::nullopt;
}

// The reverse of ParseIndexArguments for the choices the window has, plus `--follow-all-paths`.
// Values equal to the parser's defaults are mostly left out. ROOT is not in the list, so parsing
// the result alone ends in "ROOT is missing"; exclude patterns, MaxDepth and AllKinds have no
// counterpart here either.
QStringList IndexArguments(const IndexOptions& o) {
    QStringList args;
    if (!o.IncludeSubfolders) args << QStringLiteral("--no-subfolders");
    // --other-ext alone would take the extension as the only type: the boxes go with it.
    if (!o.AllFiles || o.TxtFiles || o.DocFiles || o.HtmlFiles || !o.OtherExtension.isEmpty()) {
        QStringList types;
        if (o.AllFiles) types << QStringLiteral("all");
        if (o.TxtFiles) types << QStringLiteral("txt");
        if (o.DocFiles) types << QStringLiteral("doc");
        if (o.HtmlFiles) types << QStringLiteral("html");
        // With no box set, "none" must be said, since a missing `--types` means all files. With
        // AllFiles and the extension "log" the result is `--types all --other-ext log`, which the
        // parser reads back with AllFiles still on.
        args << QStringLiteral("--types") << (types.isEmpty() ? QStringLiteral("none") : types.join(u','));
    }
    if (!o.OtherExtension.isEmpty()) args << QStringLiteral("--other-ext") << o.OtherExtension;
    QStringList kinds;
    for (const SelectableKind& row : SelectableKinds)
        if (o.AllowedAttributes.contains(row.kind))
            kinds << QString::fromUtf8(row.cliWord.data(), static_cast<qsizetype>(row.cliWord.size()));
    // Written even when no kind is allowed: the parser reads the empty value as an empty set,
    // whereas leaving the option out would bring back the default kinds.
    args << QStringLiteral("--allow") << kinds.join(u',');
    if (o.Numbering == Numbering::Unnumbered) args << QStringLiteral("--numbering") << QStringLiteral("none");
    if (o.Numbering == Numbering::PerFolder) args << QStringLiteral("--numbering") << QStringLiteral("per-folder");
    if (o.StripExtension) args << QStringLiteral("--strip-extension");
    if (o.ShowAttributes) args << QStringLiteral("--show-attributes");
    // The parser starts with EnterEachFolderOnce on, so only the off state needs an argument.
    if (!o.EnterEachFolderOnce) args << QStringLiteral("--follow-all-paths");
    return args;
}

QString MainUsage() { return QString::fromUtf8(MainText); }

// Walks the arguments, then applies the rules that join several options. Errors and help return at
// once, so whichever comes first wins: `-h --bad` shows the help, `--bad -h` the error. Help also
// needs no ROOT, as that is checked after the walk. `stopped` is passed to the reading of an
// exclude file, which may be a pipe.
Parsed<IndexCommandOptions> ParseIndexArguments(const QList<QByteArray>& args, const std::function<bool()>& stopped) {
    using P = Parsed<IndexCommandOptions>;
    const auto fail = usageError<IndexCommandOptions>;
    IndexCommandOptions o;
    // Nobody watches an unattended run to stop it: a folder reached again is not entered again.
    o.index.EnterEachFolderOnce = true;
    // These record that something was given, which the values cannot tell: AllFiles may be on by
    // default or through `--types all`, and an empty ROOT is an argument that was given, not a
    // missing one.
    bool typesGiven = false, formatGiven = false, rootGiven = false, onlyPositional = false;
    bool missing = false;               // an option at the end of the line without its value
    std::vector<std::string> patterns;  // the exclude patterns as their bytes
    // Declared outside the loop because the "needs a value" message reads it after a `break`.
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        QByteArray v;
        // Changes `i`, `v` and `missing` only when the name matches, so the tests that fail along
        // the chain below have no effect.
        auto value = [&](const char* name) { return optionValue(args, i, name, &v, &missing); };
        const QString text = ArgumentText(a);
        // A lone "-" is no option but a positional argument, and after "--" so is everything else,
        // dashes or not.
        if (onlyPositional || !a.startsWith('-') || a == "-") {
            if (rootGiven) return fail(QStringLiteral("one ROOT only, got also \"%1\"").arg(ShownPath(a)));
            o.root = a;
            rootGiven = true;
        } else if (a == "--") {
            onlyPositional = true;
        } else if (a == "-h" || a == "--help") {
            // The calls must keep this order: each `arg` fills the lowest numbers still open, so
            // the six statuses take %1 to %6, MaxThreads %7 and the two word lists %8 and %9.
            return helpText<IndexCommandOptions>(
                QString::fromUtf8(IndexUsage)
                    .arg(StatusNumber(ExitStatus::Done), StatusNumber(ExitStatus::Failed),
                         StatusNumber(ExitStatus::Usage), StatusNumber(ExitStatus::Incomplete),
                         StatusNumber(ExitStatus::Interrupted), StatusNumber(ExitStatus::Terminated))
                    .arg(MaxThreads)
                    .arg(KindWords([](const SelectableKind&) { return true; }, u","),
                         KindWords([](const SelectableKind& row) { return row.defaultOn; }, u",")));
        } else if (a == "--no-subfolders") {
            o.index.IncludeSubfolders = false;
        } else if (a == "--strip-extension") {
            o.index.StripExtension = true;
        } else if (a == "--show-attributes") {
            o.index.ShowAttributes = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--follow-all-paths") {
            o.index.EnterEachFolderOnce = false;
        } else if (value("--types")) {
            if (missing) break;
            typesGiven = true;
            // Cleared first, so the list replaces the default and a repeated `--types` replaces
            // the earlier one. "none" therefore has nothing to do below, and "txt,none" means txt.
            o.index.AllFiles = o.index.TxtFiles = o.index.DocFiles = o.index.HtmlFiles = false;
            for (const QString& t : ArgumentText(v).split(u',', Qt::SkipEmptyParts)) {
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
                    return fail(QStringLiteral("unknown type \"%1\" in --types (all, txt, doc, html, none)").arg(t));
            }
        } else if (value("--other-ext")) {
            if (missing) break;
            o.index.OtherExtension = ArgumentText(v);
        } else if (value("--allow")) {
            if (missing) break;
            // Starts empty, so the given kinds replace the default ones instead of adding to them;
            // `--allow ""` ends with no kind allowed.
            AttributeSet allowed;
            for (const QString& k : ArgumentText(v).split(u',', Qt::SkipEmptyParts)) {
                // A named variable, because the view made from it on the next line needs the bytes
                // to stay alive during the lookup.
                const QByteArray name = k.trimmed().toLower().toUtf8();
                const SelectableKind* row = FindSelectableKind(std::string_view(name.constData(), name.size()));
                if (!row) return fail(QStringLiteral("unknown kind \"%1\" in --allow").arg(k));
                allowed.insert(row->kind);
            }
            o.index.AllowedAttributes = allowed;
        } else if (value("--numbering")) {
            if (missing) break;
            // Compared as typed: unlike the words of `--types`, `--allow` and `--format`, "None"
            // is refused here.
            if (v == "continuous")
                o.index.Numbering = Numbering::Continuous;
            else if (v == "none")
                o.index.Numbering = Numbering::Unnumbered;
            else if (v == "per-folder")
                o.index.Numbering = Numbering::PerFolder;
            else
                return fail(QStringLiteral("--numbering takes continuous, none or per-folder"));
        } else if (value("--exclude")) {
            if (missing) break;
            o.excludes << ArgumentText(v);
            // The text in `excludes` and the bytes here grow together, one entry each per pattern;
            // matching uses the bytes, so a pattern that is not UTF-8 keeps its exact form.
            patterns.push_back(v.toStdString());
        } else if (value("--exclude-from")) {
            if (missing) break;
            QByteArray text;
            try {
                text = ReadExcludeFile(v, stopped);
            } catch (const AppError& e) {
                return fail(e.text());
            } catch (const InputStopped&) {
                // A stop during the read is no usage error: the result carries the Interrupted
                // status and no message.
                P p;
                p.status = ExitStatus::Interrupted;
                return p;
            }
            // Lines join the same lists as `--exclude`, at the place where the option stands. A
            // final newline yields one more, empty piece: "a\nb\n" gives "a", "b" and "".
            for (const QByteArray& line : text.split('\n')) {
                o.excludes << QString::fromUtf8(line);
                patterns.push_back(line.toStdString());
            }
        } else if (value("--max-depth")) {
            if (missing) break;
            // 0 is valid and means that no folder below ROOT is entered.
            if (!parseCount(v, 0, std::numeric_limits<int>::max(), &o.index.MaxDepth))
                return fail(QStringLiteral("--max-depth takes a number from 0"));
        } else if (value("--threads")) {
            if (missing) break;
            if (!parseCount(v, 1, MaxThreads, &o.threads))
                return fail(QStringLiteral("--threads takes a number from 1 to %1").arg(MaxThreads));
        } else if (value("-o") || value("--output")) {
            if (missing) break;
            o.output = v;
        } else if (value("--format")) {
            if (missing) break;
            formatGiven = true;
            const QByteArray f = v.toLower();
            if (f == "lines")
                o.format = OutputFormat::Lines;
            else if (f == "text")
                o.format = OutputFormat::Text;
            else if (f == "html")
                o.format = OutputFormat::Html;
            else if (f == "word")
                o.format = OutputFormat::Word;
            else if (f == "jsonl")
                o.format = OutputFormat::Jsonl;
            else if (f == "csv")
                o.format = OutputFormat::Csv;
            else if (f == "report")
                o.format = OutputFormat::Report;
            else
                return fail(QStringLiteral("unknown format \"%1\" (lines, text, html, word, jsonl, csv, report)")
                                .arg(ArgumentText(v)));
        } else {
            return fail(QStringLiteral("unknown option \"%1\"").arg(text));
        }
    }
    // The `break` skipped the loop's `++i`, so `args[i]` is still the option that lacks its value.
    if (missing) return fail(QStringLiteral("%1 needs a value").arg(ArgumentText(args[i])));
    if (!rootGiven) return fail(QStringLiteral("ROOT is missing"));
    // The window's own word for a root it cannot take, and what the command line asks for.
    if (!o.root.startsWith('/'))
        return fail(QStringLiteral("路径非法: ROOT must be an absolute path, not \"%1\"").arg(ShownPath(o.root)));
    // The extension box alone picks the files: nobody types one to have it ignored.
    if (!typesGiven && !o.index.OtherExtension.isEmpty()) o.index.AllFiles = false;
    // Added in command-line order, which matters in .gitignore syntax: a later pattern such as
    // "!keep.log" can take back an earlier "*.log".
    for (const std::string& pattern : patterns) o.index.Exclude.add(pattern);
    const bool toStandardOutput = o.output.isEmpty() || o.output == "-";
    // A given `--format` wins over the name: `-o out.csv` writes csv, `-o out.csv --format jsonl`
    // a snapshot. With "-" there is no name to judge, so the format stays as it was.
    if (!formatGiven && !toStandardOutput) o.format = FormatForName(o.output);
    // Concerns formats asked for by `--format`, as none is derived from a name for standard
    // output. `--format html -o -` is refused just like `--format html` without `-o`.
    if (toStandardOutput && (SavedKind(o.format) || o.format == OutputFormat::Report))
        return fail(QStringLiteral("--format %1 writes a file: name it with -o")
                        .arg(QString::fromLatin1(FormatName(o.format))));
    // A snapshot, a table and a report record every kind of each entry, not just what the
    // verdict needs.
    o.index.AllKinds =
        o.format == OutputFormat::Jsonl || o.format == OutputFormat::Csv || o.format == OutputFormat::Report;
    P p;
    p.options = std::move(o);
    return p;
}

// Collects paths and options in any order and counts the paths at the end, so help works without
// them. The first path is the old snapshot, the second the new one; swapping them would turn added
// files into removed ones.
Parsed<DiffCommandOptions> ParseDiffArguments(const QList<QByteArray>& args) {
    const auto fail = usageError<DiffCommandOptions>;
    DiffCommandOptions o;
    QList<QByteArray> files;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        QByteArray v;
        bool missing = false;
        // The same rule as for `index`: "-" counts as a path, and "--" lets a snapshot name start
        // with a dash.
        if (onlyPositional || !a.startsWith('-') || a == "-") {
            files << a;
        } else if (a == "--") {
            onlyPositional = true;
        } else if (a == "-h" || a == "--help") {
            return helpText<DiffCommandOptions>(QString::fromUtf8(DiffUsage).arg(
                StatusNumber(ExitStatus::Done), StatusNumber(ExitStatus::SnapshotsDiffer),
                StatusNumber(ExitStatus::Usage), StatusNumber(ExitStatus::Interrupted),
                StatusNumber(ExitStatus::Terminated)));
        } else if (optionValue(args, i, "--format", &v, &missing)) {
            // Tested before the value, which is still empty here and would otherwise give the
            // wrong message.
            if (missing) return fail(QStringLiteral("--format needs a value"));
            if (v == "jsonl")
                o.jsonl = true;
            else if (v == "text")
                o.jsonl = false;
            else
                return fail(QStringLiteral("--format takes text or jsonl"));
        } else {
            return fail(QStringLiteral("unknown option \"%1\"").arg(ArgumentText(a)));
        }
    }
    // Fewer and more than two end alike; a third path is refused rather than ignored.
    if (files.size() != 2) return fail(QStringLiteral("diff takes two snapshots, OLD and NEW"));
    o.oldPath = files[0];
    o.newPath = files[1];
    Parsed<DiffCommandOptions> p;
    p.options = std::move(o);
    return p;
}
