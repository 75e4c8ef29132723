/*
 * Runs the catalog subcommands of the command line. Command works on one argument list: run()
 * takes out the options common to all, each subcommand then takes out its own, and what remains is
 * judged as operands or handed to the index parser, so options must be taken before the remainder
 * is checked. Results go to standard output, while messages and progress go to standard error. A
 * CatalogError becomes an exit status in run(); an AppError, such as a failed write, passes
 * through to RunCatalogCommand unless the subcommand handles it itself.
 */
#include "CatalogCommand.h"
#include "ErrorPrinter.h"
#include "InputFile.h"
#include "AppError.h"
#include "Catalog.h"
#include "CliOptions.h"
#include "CommandLine.h"
#include "DisplayName.h"
#include "ExitStatus.h"
#include "IndexCommand.h"
#include "OutputSink.h"
#include "SnapshotDiff.h"
#include "SnapshotReader.h"
#include "SnapshotText.h"

#include <QDateTime>
#include <QUtf8StringView>
#include <cstdio>
#include <unistd.h>

namespace {

const char Usage[] = R"(usage: vellomar-cli catalog COMMAND [--catalog FILE] [options]

Keeps every scan of every disk and share in one catalog file (default
$XDG_DATA_HOME/vellomar/catalog.sqlite, or VELLOMAR_CATALOG), searchable and
exportable while the disk is not mounted.

  add ROOT [index options] [--label TEXT] [--quiet]
  import SNAPSHOT.jsonl...
  list [--scans] [--format text|jsonl]
  search TEXT... [--path] [--volume V] [--scan S] [--min-size N] [--max-size N]
         [--newer DATE] [--older DATE] [--types all|txt,doc,html] [--limit N]
         [--format lines|jsonl|csv]
  diff SCAN_A SCAN_B [--format text|jsonl]
  export SCAN [index options] [--format F] [-o FILE]
  remove SCAN... | remove --volume V

After "--", a word is text or a file name even when it begins with a dash
(catalog search -- -draft).

Exit status: 0 done (diff: the scans agree), 1 failed (diff: they differ),
2 bad usage or an unusable snapshot, 3 add: stored, but some folders could not
be read, 130 interrupted (nothing stored).
)";

void printError(const QString& text) { PrintError(text); }

using Arguments = QList<QByteArray>;

// The way back from Texts: add() hands over a scan's options as texts, and exportScan() needs them
// as bytes for the index parser.
Arguments Bytes(const QStringList& words) {
    Arguments out;
    for (const QString& w : words) out << w.toUtf8();
    return out;
}

QStringList Texts(const Arguments& args) {
    QStringList out;
    for (const QByteArray& a : args) out << ArgumentText(a);
    return out;
}

// Unbuffered: a failed write (a full disk) throws AppError, which RunCatalogCommand tells.
void printOut(const QByteArray& bytes) { WriteStandardOutput(bytes); }

// A parse that ended without options: its help on standard output, or its error.
int parseEnded(const Parsed<IndexCommandOptions>& parsed) {
    if (parsed.error.isEmpty())
        printOut(parsed.text.toLocal8Bit());
    else
        PrintError(parsed.error);
    return ExitCode(parsed.status);
}

// Returns the status so that a caller can print and leave in one statement. format() uses it for
// the message alone, and its callers return the same status.
int usage(const QString& text) {
    printError(text);
    return ExitCode(ExitStatus::Usage);
}

// Takes `--name VALUE` (or `--name=VALUE`) out of `args`, the value as its bytes; false when
// absent.
bool takeBytes(Arguments& args, const QByteArray& name, QByteArray* value, bool* missing) {
    // Takes the first occurrence only; a repeated option stays in the list for the caller's later
    // checks. *missing is set but never cleared, so one flag can serve several calls and be looked
    // at after the last. *value is left alone when nothing is found.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--") return false;
        if (args[i] == name) {
            // The next word is the value whatever it looks like, so a label may begin with a dash.
            if (i + 1 >= args.size()) {
                *missing = true;
                return false;
            }
            *value = args[i + 1];
            args.remove(i, 2);
            return true;
        }
        // "--limit=5" is cut after 8 characters and gives "5". "--limit=" counts as present with
        // an empty value, which is left to the caller to judge.
        if (args[i].startsWith(name + '=')) {
            *value = args[i].mid(name.size() + 1);
            args.remove(i);
            return true;
        }
    }
    return false;
}

// The same for a value that is text (a number, a label, a format).
bool takeValue(Arguments& args, const QString& name, QString* value, bool* missing) {
    QByteArray bytes;
    if (!takeBytes(args, name.toUtf8(), &bytes, missing)) return false;
    *value = ArgumentText(bytes);
    return true;
}

// Options end at "--": what follows is text (a search word, a file) even when it begins with
// a dash.
bool takeFlag(Arguments& args, const QString& name) {
    // The first occurrence counts: if that one stands after "--", it is a search word or a file
    // name and stays.
    const qsizetype at = args.indexOf(name.toUtf8());
    const qsizetype end = args.indexOf(QByteArrayLiteral("--"));
    if (at < 0 || (end >= 0 && at > end)) return false;
    args.remove(at);
    return true;
}

// The arguments left once the options are taken, without the "--" that ended them; a word
// before it that looks like an option is refused (`*unknown`).
Arguments positionals(const Arguments& args, QByteArray* unknown) {
    Arguments out;
    bool ended = false;
    for (const QByteArray& a : args) {
        if (!ended && a == "--") {
            ended = true;
            continue;
        }
        // Only two dashes make an option here: "-draft" passes as a word even before "--". The
        // first unknown option is the one reported, so *unknown must come in empty. A second "--"
        // is kept as text.
        if (!ended && a.startsWith("--") && unknown->isEmpty()) *unknown = a;
        out << a;
    }
    return out;
}

bool parseId(const QString& text, qint64* out) {
    bool ok = false;
    *out = text.toLongLong(&ok);
    // An empty text, a sign of less than zero and 0 itself are refused. *out is written on failure
    // too, so it means something only after true.
    return ok && *out > 0;
}

bool parseDate(const QString& text, qint64* out) {
    QByteArray t = text.toLatin1();
    // A bare date has 10 characters and is taken as midnight UTC: "2024-05-01" becomes
    // "2024-05-01T00:00:00Z". Any other length must be a full time already.
    if (t.size() == 10) t += "T00:00:00Z";
    std::int64_t seconds = 0;
    std::uint32_t ns = 0;
    if (!snapshot::ParseTime(std::string_view(t.constData(), t.size()), &seconds, &ns)) return false;
    *out = seconds;
    return true;
}

QByteArray utf8Path(const QString& root, const std::string& path) {
    QByteArray out = root.toUtf8();
    // "/mnt" and "a/b" give "/mnt/a/b", while the root "/" gives "/a/b" without a second slash. An
    // empty path means the root itself.
    if (!path.empty()) {
        if (!out.endsWith('/')) out += '/';
        // Shown with U+FFFD where the name is not UTF-8.
        out += QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toUtf8();
    }
    return out;
}

// A field of a text line (search's lines, list): a line break, a tab or another control, or
// a byte that is no UTF-8, in a name, a label or a mount point shows as U+FFFD, as in the
// index lines, so that one entry stays one line and its fields stay apart.
QByteArray lineText(std::string_view bytes) { return DisplayName(bytes).toUtf8(); }
QByteArray lineText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return lineText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QByteArray timeText(qint64 seconds, quint32 ns) {
    QByteArray out;
    snapshot::AppendTime(out, seconds, ns);
    return out;
}

// One run of one subcommand. args_ shrinks as options are taken out, so the order of the take
// calls and the checks for leftovers matters in every method. The stop flag is held by reference
// and must outlive the object.
class Command {
public:
    Command(Arguments args, const std::atomic<bool>& stop) : args_(std::move(args)), stop_(stop) {}

    int run() {
        if (args_.isEmpty()) {
            std::fputs(Usage, stderr);
            return ExitCode(ExitStatus::Usage);
        }
        // Help is looked for in the first place only; "catalog add --help" goes on to the index
        // parser, which answers for itself.
        if (args_[0] == "-h" || args_[0] == "--help") {
            printOut(QByteArray(Usage));
            return 0;
        }
        const QString sub = ArgumentText(args_.takeFirst());
        bool missing = false;
        // The file as its exact bytes, as "index" takes its root and output.
        QByteArray file;
        // Taken before the subcommand is entered, so that no subcommand meets these options among
        // its operands. An explicit empty name ("--catalog=") is refused and does not fall back to
        // the default.
        if (!takeBytes(args_, "--catalog", &file, &missing)) file = Catalog::defaultFileName();
        if (missing || file.isEmpty()) return usage(QStringLiteral("--catalog needs a value"));
        file_ = file;
        quiet_ = takeFlag(args_, QStringLiteral("--quiet")) || takeFlag(args_, QStringLiteral("-q"));
        try {
            if (sub == u"add") return add();
            if (sub == u"import") return import();
            if (sub == u"list") return list();
            if (sub == u"search") return search();
            if (sub == u"diff") return diff();
            if (sub == u"export") return exportScan();
            if (sub == u"remove") return remove();
            return usage(QStringLiteral("unknown catalog command \"%1\"").arg(sub));
        } catch (const CatalogError& e) {
            // Ctrl-C while another program held the catalog: the command had not begun.
            if (stop_.load()) return ExitCode(ExitStatus::Interrupted);
            printError(e.text());
            return ExitCode(ExitStatus::Failed);
        }
    }

private:
    // list, search, diff and export open read-only; add, import and remove open for writing.
    Catalog open(Catalog::Access access) { return Catalog(file_, access, &stop_); }

    int add() {
        bool missing = false;
        QString label;
        // The label must be out of the list before the rest goes to the index parser, which is
        // given only what "index" would be given.
        takeValue(args_, QStringLiteral("--label"), &label, &missing);
        if (missing) return usage(QStringLiteral("--label needs a value"));
        // The root as its exact bytes, as "index" takes it.
        const auto parsed = ParseIndexArguments(args_);
        if (!parsed.options) return parseEnded(parsed);
        AddRequest request;
        request.root = QString::fromUtf8(parsed.options->root);
        // Decoding replaces each bad byte by U+FFFD, so a name with the byte FF comes back as EF
        // BF BD and differs. Only then are the exact bytes passed as well; otherwise the text says
        // it all.
        if (request.root.toUtf8() != parsed.options->root) request.rootBytes = parsed.options->root.toStdString();
        request.index = parsed.options->index;
        Arguments options = args_;
        // The options go with the scan without its root, since exportScan() puts the stored root
        // in front of them again.
        options.removeOne(parsed.options->root);
        request.arguments = Texts(options);
        request.label = label;
        request.threads = parsed.options->threads;
        // Progress is drawn only on a terminal, so a log that catches standard error holds
        // messages alone.
        const bool showProgress = !quiet_ && ::isatty(STDERR_FILENO);
        bool shown = false;
        auto progress = [&](qint64 folders, qint64 files) {
            if (!showProgress) return;
            // The carriage return goes back to the start of the line and the escape at the end
            // erases what is left of a longer text before it.
            const QByteArray text = QStringLiteral("\r正在编目：已访问%1个目录，已记录%2个文件\x1b[K")
                                        .arg(folders)
                                        .arg(files)
                                        .toLocal8Bit();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
            shown = true;
        };
        Catalog catalog = open(Catalog::Access::ReadWrite);
        const AddResult r = catalog.addScan(request, &stop_, progress);
        // The progress line is wiped before any message is printed, so that the two do not run
        // together.
        if (shown) std::fputs("\r\x1b[K", stderr);
        // An interruption is judged first and ends without a text of its own; a message means
        // failure, and only past both is there a scan number to print.
        if (r.stopped) return ExitCode(ExitStatus::Interrupted);
        if (!r.message.isEmpty()) {
            printError(AboutPath(r.messagePath, r.message));
            return ExitCode(ExitStatus::Failed);
        }
        // The two lists run in parallel, one reason for each folder. They are told even with
        // --quiet, and although the scan is stored the status becomes 3.
        for (std::size_t i = 0; i < r.unreadable.size(); ++i)
            printError(QStringLiteral("cannot read %1: %2").arg(r.unreadable[i], r.unreadableReasons[i]));
        if (!quiet_) printOut(QStringLiteral("scan %1 of volume %2\n").arg(r.scanId).arg(r.volumeId).toUtf8());
        return ExitCode(r.unreadable.empty() ? ExitStatus::Done : ExitStatus::Incomplete);
    }

    int import() {
        QByteArray unknown;
        args_ = positionals(args_, &unknown);
        if (!unknown.isEmpty()) return usage(QStringLiteral("unknown option \"%1\"").arg(ArgumentText(unknown)));
        if (args_.isEmpty()) return usage(QStringLiteral("import takes one snapshot file or more"));
        Catalog catalog = open(Catalog::Access::ReadWrite);
        // Each file is a step of its own: the first that fails ends the run, those after it are
        // not tried, and the scans already made from earlier files stay.
        for (const QByteArray& file : args_) {
            try {
                const qint64 id = catalog.importSnapshot(file, &stop_);
                if (!quiet_)
                    printOut(QStringLiteral("scan %1 from %2\n").arg(id).arg(QString::fromUtf8(file)).toUtf8());
            } catch (const InputStopped&) {
                return ExitCode(ExitStatus::Interrupted);  // that file not stored; those before it are
            } catch (const AppError& e) {
                printError(e.text());
                return ExitCode(ExitStatus::Usage);
            }
        }
        return 0;
    }

    std::optional<QString> format(const QStringList& allowed, const QString& fallback) {
        bool missing = false;
        QString f;
        if (!takeValue(args_, QStringLiteral("--format"), &f, &missing)) f = fallback;
        // An empty result means that the message has been printed and the caller has only to
        // return. Call it before the leftovers are checked, or "--format" itself would be refused
        // as unknown.
        if (missing || !allowed.contains(f)) {
            usage(QStringLiteral("--format takes %1").arg(allowed.join(u'|')));
            return std::nullopt;
        }
        return f;
    }

    int list() {
        const bool withScans = takeFlag(args_, QStringLiteral("--scans"));
        const auto f = format({QStringLiteral("text"), QStringLiteral("jsonl")}, QStringLiteral("text"));
        if (!f) return ExitCode(ExitStatus::Usage);
        if (!args_.isEmpty()) return usage(QStringLiteral("unknown argument \"%1\"").arg(ArgumentText(args_[0])));
        Catalog catalog = open(Catalog::Access::ReadOnly);
        const bool jsonl = *f == u"jsonl";
        // Read once and then matched to each volume by id, so the catalog is not asked again for
        // every volume.
        const std::vector<CatalogScan> scans = catalog.scans();
        QByteArray out;
        for (const CatalogVolume& v : catalog.volumes()) {
            // A volume without scans keeps the zeros. The second loop overwrites files and bytes
            // at each scan of the volume, so the last one in the order of scans() stays; they are
            // not sums.
            qint64 count = 0, files = 0, bytes = 0;
            for (const CatalogScan& s : scans)
                if (s.volumeId == v.id) ++count;
            // The volume's latest scan says how much is on it.
            for (const CatalogScan& s : scans)
                if (s.volumeId == v.id) files = s.files, bytes = s.bytes;
            // The first that is there of UUID, source and key, so a volume is shown with some name
            // even when it has neither of the first two.
            const QString identity = !v.uuid.isEmpty() ? v.uuid : v.source.isEmpty() ? v.key : v.source;
            if (jsonl) {
                out += "{\"type\":\"volume\",\"id\":" + QByteArray::number(v.id) + ",\"kind\":";
                snapshot::AppendJsonString(out, v.kind);
                out += ",\"identity\":";
                snapshot::AppendJsonString(out, identity);
                out += ",\"label\":";
                snapshot::AppendJsonString(out, v.label);
                out += ",\"mount_point\":";
                snapshot::AppendJsonString(out, v.online ? v.mountPoint : v.lastMountPoint);
                out += QByteArray(",\"online\":") + (v.online ? "true" : "false") +
                       ",\"scans\":" + QByteArray::number(count) + ",\"files\":" + QByteArray::number(files) +
                       ",\"bytes\":" + QByteArray::number(bytes) + "}\n";
            } else {
                // Fields are parted by tabs. An empty label shows as "-", so the column does not
                // look left out.
                out += QByteArray::number(v.id) + '\t' + lineText(identity) + '\t' +
                       (v.label.isEmpty() ? QByteArray("-") : lineText(v.label)) + '\t' +
                       lineText(v.online ? v.mountPoint : v.lastMountPoint) + '\t' + (v.online ? "online" : "offline") +
                       '\t' + QByteArray::number(count) + " scans\t" + QByteArray::number(files) + " files\t" +
                       QByteArray::number(bytes) + " bytes\n";
            }
            // Scans come directly after their own volume, so a reader of the text form can tell by
            // position which volume a scan belongs to; the JSON form repeats the volume's id.
            if (!withScans) continue;
            for (const CatalogScan& s : scans) {
                if (s.volumeId != v.id) continue;
                if (jsonl) {
                    out += "{\"type\":\"scan\",\"id\":" + QByteArray::number(s.id) +
                           ",\"volume\":" + QByteArray::number(v.id) + ",\"root\":";
                    snapshot::AppendJsonString(out, s.rootText);
                    out += ",\"started\":\"" + timeText(s.startedSeconds, s.startedNanoseconds) + "\",\"host\":";
                    snapshot::AppendJsonString(out, s.host);
                    out += ",\"origin\":";
                    snapshot::AppendJsonString(out, s.origin);
                    out += ",\"folders\":" + QByteArray::number(s.folders) +
                           ",\"files\":" + QByteArray::number(s.files) + ",\"bytes\":" + QByteArray::number(s.bytes) +
                           ",\"unreadable\":" + QByteArray::number(s.unreadable) + "}\n";
                } else {
                    out += "  scan " + QByteArray::number(s.id) + "\t" +
                           timeText(s.startedSeconds, s.startedNanoseconds) + "\t" + lineText(s.rootText) + "\t" +
                           QByteArray::number(s.files) + " files\t" + QByteArray::number(s.bytes) + " bytes\t" +
                           s.origin.toUtf8() + "\n";
                }
            }
        }
        // Printed in one go at the end, so a failure while reading the catalog leaves no half list
        // behind.
        printOut(out);
        return 0;
    }

    int search() {
        SearchQuery q;
        bool missing = false;
        QString v;
        q.wholePath = takeFlag(args_, QStringLiteral("--path"));
        // True when the option is absent, leaving *out empty so that nothing is filtered by it;
        // false when its value is missing or bad. size and date below follow the same rule, which
        // lets the calls be chained.
        auto id = [&](const char* name, std::optional<qint64>* out) {
            if (!takeValue(args_, QString::fromLatin1(name), &v, &missing)) return !missing;
            qint64 n = 0;
            if (!parseId(v, &n)) return false;
            *out = n;
            return true;
        };
        // Unlike an id, a size may be 0.
        auto size = [&](const char* name, std::optional<std::uint64_t>* out) {
            if (!takeValue(args_, QString::fromLatin1(name), &v, &missing)) return !missing;
            bool ok = false;
            const qulonglong n = v.toULongLong(&ok);
            if (ok) *out = n;
            return ok;
        };
        auto date = [&](const char* name, std::optional<qint64>* out) {
            if (!takeValue(args_, QString::fromLatin1(name), &v, &missing)) return !missing;
            qint64 t = 0;
            if (!parseDate(v, &t)) return false;
            *out = t;
            return true;
        };
        if (!id("--volume", &q.volume) || !id("--scan", &q.scan))
            return usage(QStringLiteral("--volume and --scan take an id from \"catalog list --scans\""));
        if (!size("--min-size", &q.minSize) || !size("--max-size", &q.maxSize))
            return usage(QStringLiteral("--min-size and --max-size take a number of bytes"));
        if (!date("--newer", &q.newer) || !date("--older", &q.older))
            return usage(
                QStringLiteral("--newer and --older take a date (2024-05-01) or a time (2024-05-01T08:30:00Z)"));
        if (takeValue(args_, QStringLiteral("--limit"), &v, &missing)) {
            std::optional<qint64> limit;
            qint64 n = 0;
            // parseId serves here because a limit too must be a whole number above 0; without the
            // option the query keeps its own default.
            if (!parseId(v, &n)) return usage(QStringLiteral("--limit takes a number from 1"));
            q.limit = n;
        }
        if (takeValue(args_, QStringLiteral("--types"), &v, &missing)) {
            // The index's own type options, parsed by the index's own parser.
            const auto parsed = ParseIndexArguments({QByteArray("/"), QByteArray("--types"), v.toUtf8()});
            if (!parsed.options) return usage(parsed.error);
            q.types = parsed.options->index;
        }
        // The ids, sizes and dates have reported a missing value themselves, so this catches
        // --limit or --types as the last word.
        if (missing) return usage(QStringLiteral("an option needs a value"));
        const auto f =
            format({QStringLiteral("lines"), QStringLiteral("jsonl"), QStringLiteral("csv")}, QStringLiteral("lines"));
        if (!f) return ExitCode(ExitStatus::Usage);
        QByteArray unknown;
        // All known options are gone by now, so a word with two dashes before "--" can only be a
        // mistake. After "--" it is searched for.
        args_ = positionals(args_, &unknown);
        if (!unknown.isEmpty()) return usage(QStringLiteral("unknown option \"%1\"").arg(ArgumentText(unknown)));
        for (const QByteArray& w : args_) {
            // A text that is no UTF-8 is looked for as the bytes of names.
            if (QUtf8StringView(w).isValidUtf8())
                q.words << QString::fromUtf8(w);
            else
                q.byteWords.push_back(w.toStdString());
        }
        if (q.words.isEmpty() && q.byteWords.empty()) return usage(QStringLiteral("search needs a text"));
        Catalog catalog = open(Catalog::Access::ReadOnly);
        const SearchPage page = catalog.search(q);
        QByteArray out;
        // The byte order mark lets spreadsheet programs recognise UTF-8. The columns are in the
        // order in which the fields are appended below, and the heading is written even when
        // nothing was found.
        if (*f == u"csv") out += "\xEF\xBB\xBFvolume,label,online,scan,path,size,modified\r\n";
        for (const SearchHit& h : page.hits) {
            // Joined as bytes, so the line and JSON forms start from the exact name; the CSV form
            // builds its path from the root's text instead. A hit with an empty path is the scan's
            // root.
            std::string full = h.rootBytes;
            if (!h.path.empty()) full += (full.ends_with('/') ? "" : "/") + h.path;
            if (*f == u"lines") {
                out +=
                    lineText(h.volumeLabel) + '\t' + (h.online ? "online" : "offline") + '\t' + lineText(full) + '\n';
            } else if (*f == u"jsonl") {
                out += "{\"volume\":" + QByteArray::number(h.volumeId) + ",\"label\":";
                snapshot::AppendJsonString(out, h.volumeLabel);
                out += QByteArray(",\"online\":") + (h.online ? "true" : "false") +
                       ",\"scan\":" + QByteArray::number(h.scanId) +
                       ",\"type\":" + (h.folder ? "\"folder\"," : "\"file\",");
                snapshot::AppendJsonPath(out, "path", full);
                out += ",\"size\":" + QByteArray::number(static_cast<qulonglong>(h.size)) + ",\"mtime\":\"" +
                       timeText(h.mtimeSeconds, h.mtimeNanoseconds) + "\"}\n";
            } else {
                // The label and the path are free text and go through AppendCsvField; the online
                // word, the scan id, the size and the time are appended as they are.
                snapshot::AppendCsvField(out, QByteArray::number(h.volumeId).toStdString());
                out += ',';
                snapshot::AppendCsvField(out, h.volumeLabel.toUtf8().toStdString());
                out += QByteArray(",") + (h.online ? "online" : "offline") + ',' + QByteArray::number(h.scanId) + ',';
                snapshot::AppendCsvField(out, utf8Path(h.rootText, h.path).toStdString());
                out += ',' + QByteArray::number(static_cast<qulonglong>(h.size)) + ',' +
                       timeText(h.mtimeSeconds, h.mtimeNanoseconds) + "\r\n";
            }
        }
        printOut(out);
        return 0;
    }

    int diff() {
        const auto f = format({QStringLiteral("text"), QStringLiteral("jsonl")}, QStringLiteral("text"));
        if (!f) return ExitCode(ExitStatus::Usage);
        qint64 a = 0, b = 0;
        if (args_.size() != 2 || !parseId(ArgumentText(args_[0]), &a) || !parseId(ArgumentText(args_[1]), &b))
            return usage(QStringLiteral("diff takes two scan ids, OLD and NEW"));
        Catalog catalog = open(Catalog::Access::ReadOnly);
        // Looked up before the comparison so that an unknown id ends with status 2, apart from the
        // 1 that says the scans differ.
        for (qint64 id : {a, b})
            if (!catalog.scan(id)) return usage(QStringLiteral("there is no scan %1 in the catalog").arg(id));
        const ScanComparison compared = catalog.compare(a, b);
        const SnapshotComparison& c = compared.differences;
        // In pieces of a megabyte: a large diff in a few writes, its memory bounded.
        QByteArray pending;
        try {
            WriteComparison(c, *f == u"jsonl", [&](const QByteArray& piece) {
                pending += piece;
                // 1 << 20 is 1048576 bytes. The buffer exceeds that by less than one piece before
                // it is written, and what remains below the mark goes out after the last piece.
                if (pending.size() >= (1 << 20)) {
                    printOut(pending);
                    pending.clear();
                }
            });
            printOut(pending);
        } catch (const AppError& e) {
            // Handled here because RunCatalogCommand would end with status 1, which for diff reads
            // as "the scans differ".
            printError(e.text());
            return ExitCode(ExitStatus::Usage);  // as "vellomar-cli diff" ends when it cannot write
        }
        return ExitCode(c.differs() ? ExitStatus::SnapshotsDiffer : ExitStatus::Done);
    }

    int exportScan() {
        if (args_.isEmpty()) return usage(QStringLiteral("export takes a scan id"));
        qint64 id = 0;
        // The first word without a dash is taken as the scan, so the id must stand before any
        // option whose value is a separate word: in "--format csv 3" the word found is "csv",
        // which parseId refuses.
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < args_.size(); ++i)
                if (!args_[i].startsWith('-')) return i;
            return qsizetype(-1);
        }();
        if (at < 0 || !parseId(ArgumentText(args_[at]), &id)) return usage(QStringLiteral("export takes a scan id"));
        args_.remove(at);
        Catalog catalog = open(Catalog::Access::ReadOnly);
        const std::optional<CatalogScan> scan = catalog.scan(id);
        if (!scan) return usage(QStringLiteral("there is no scan %1 in the catalog").arg(id));
        // The output options alone keep the scan's own index options; any other replaces them.
        Arguments given = args_;
        // Output options move from given to output. "export 3 --format csv" leaves given empty, so
        // the scan's stored options apply; "export 3 --types doc -o out" leaves "--types doc",
        // which takes the place of all stored ones.
        Arguments output;
        for (const char* name : {"-o", "--output", "--format"}) {
            bool missing = false;
            QByteArray v;
            if (takeBytes(given, name, &v, &missing)) output << QByteArray(name) << v;
            if (missing) return usage(QStringLiteral("%1 needs a value").arg(QString::fromLatin1(name)));
        }
        // The list is built as "index" would get it: root first, then one set of index options,
        // then the output options.
        Arguments args = given.isEmpty() ? Bytes(scan->arguments) : given;
        args.prepend(QByteArray::fromStdString(scan->rootBytes));
        args << output;
        // Options that only the walk knew (threads) have no meaning here.
        const auto parsed = ParseIndexArguments(args);
        if (!parsed.options) return parseEnded(parsed);
        IndexCommandOptions o = *parsed.options;
        o.quiet = true;
        // The time and the host are those of the stored scan, not of this run, since the listing
        // describes the disk as it was then.
        o.started = std::pair<qint64, quint32>(scan->startedSeconds, scan->startedNanoseconds);
        o.host = scan->host;
        // StoredFolderSource keeps references to the connection and to the options it is given.
        // catalog and o are declared earlier, so they are destroyed after the source, and o.index
        // must not be replaced while it is in use.
        std::unique_ptr<FolderSource> source = catalog.folderSource(id, o.index);
        return ExitCode(RunIndexCommand(o, stop_, source.get()));
    }

    int remove() {
        bool missing = false;
        QString v;
        Catalog catalog = open(Catalog::Access::ReadWrite);
        if (takeValue(args_, QStringLiteral("--volume"), &v, &missing)) {
            qint64 id = 0;
            // A volume and scan ids exclude each other: a word left beside --volume is refused
            // before anything is removed.
            if (!parseId(v, &id) || !args_.isEmpty())
                return usage(QStringLiteral("remove --volume takes one volume id"));
            catalog.removeVolume(id);
            return 0;
        }
        if (missing || args_.isEmpty()) return usage(QStringLiteral("remove takes scan ids or --volume V"));
        // All words are parsed before the first removal, so one bad id leaves the catalog as it
        // was.
        std::vector<qint64> ids;
        for (const QString& a : Texts(args_)) {
            qint64 id = 0;
            if (!parseId(a, &id)) return usage(QStringLiteral("\"%1\" is no scan id").arg(a));
            ids.push_back(id);
        }
        catalog.removeScans(ids);
        return 0;
    }

    Arguments args_;
    const std::atomic<bool>& stop_;
    QByteArray file_;  // the catalog file as its exact bytes
    bool quiet_ = false;
};

}  // namespace

int RunCatalogCommand(const QList<QByteArray>& args, const std::atomic<bool>& stop) {
    try {
        // Command works on its own copy of the list, so the caller's arguments stay whole while
        // options are taken out.
        return Command(args, stop).run();
    } catch (const AppError& e) {  // what the commands print could not be written
        printError(e.text());
        return ExitCode(ExitStatus::Failed);
    }
}
