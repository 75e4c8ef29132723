/*
 * Turns what the walk read into text appended straight to the sink's own buffer, as JSON Lines or
 * as CSV depending on the format option. The calls must come in the order begin(), folder() for
 * each folder, finish(): the counters that folder() raises are what finish() prints. Both formats
 * share the same relative-path scratch string, while only JSON Lines goes through entry() and
 * folderMarks(). Nothing here writes out the tail of the buffer: after finish() the sink's owner
 * still has to do that.
 */
#include "RecordWriter.h"
#include "FileAttributes.h"
#include "OutputSink.h"
#include "SnapshotText.h"

#include <QSysInfo>
#include <ctime>

using namespace snapshot;

namespace {
void appendNumber(QByteArray& out, unsigned long long n) { AppendUnsigned(out, n); }

void appendBool(QByteArray& out, const char* key, bool value) {
    out.append(",\"").append(key).append("\":").append(value ? "true" : "false");
}
}  // namespace

// The options and the sink are held by reference and must outlive the writer; `out_` is the sink's
// buffer itself, so a flush empties it under this class too.
RecordWriter::RecordWriter(const IndexCommandOptions& options, OutputSink& sink)
    : opt_(options), sink_(sink), out_(sink.buffer()), root_(options.root.toStdString()) {}

void RecordWriter::begin() {
    if (opt_.format == OutputFormat::Jsonl) {
        snapshotHeader();
    } else {
        out_.append("\xEF\xBB\xBFpath,size,modified,attributes,path_base64\r\n");
    }
    sink_.maybeFlush();
}

void RecordWriter::snapshotHeader() {
    const IndexOptions& o = opt_.index;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A start time handed in (seconds, then nanoseconds) replaces the clock's; otherwise the time
    // is that of the call to begin().
    if (opt_.started) {
        now.tv_sec = static_cast<time_t>(opt_.started->first);
        now.tv_nsec = static_cast<long>(opt_.started->second);
    }
    out_.append("{\"type\":\"snapshot\",\"version\":");
    appendNumber(out_, FormatVersion);
    out_.append(",\"root\":");
    AppendJsonString(out_, root_);
    out_.append(",\"started\":\"");
    AppendTime(out_, now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
    out_.append("\",\"host\":");
    AppendJsonString(out_, opt_.host.isEmpty() ? QSysInfo::machineHostName() : opt_.host);
    out_.append(",\"options\":{\"types\":[");
    // The separator is empty before the first name written and a comma after it, so skipped types
    // leave no stray comma.
    const char* sep = "";
    for (auto [on, name] :
         {std::pair{o.AllFiles, "all"}, {o.TxtFiles, "txt"}, {o.DocFiles, "doc"}, {o.HtmlFiles, "html"}}) {
        if (!on) continue;
        out_.append(sep).append('"').append(name).append('"');
        sep = ",";
    }
    out_.append("],\"other_ext\":");
    AppendJsonString(out_, o.OtherExtension);
    out_.append(",\"allow\":[");
    kinds(o.AllowedAttributes, ",", true);
    out_.append("],\"numbering\":\"");
    out_.append(o.Numbering == Numbering::Continuous  ? "continuous"
                : o.Numbering == Numbering::PerFolder ? "per-folder"
                                                      : "none");
    out_.append('"');
    appendBool(out_, "subfolders", o.IncludeSubfolders);
    appendBool(out_, "strip_extension", o.StripExtension);
    appendBool(out_, "show_attributes", o.ShowAttributes);
    // Written as the negation of the option: entering each folder once gives false here.
    appendBool(out_, "follow_all_paths", !o.EnterEachFolderOnce);
    out_.append(",\"max_depth\":");
    // A negative depth becomes null; cast to unsigned, -1 would come out as 4294967295.
    if (o.MaxDepth < 0)
        out_.append("null");
    else
        appendNumber(out_, static_cast<unsigned>(o.MaxDepth));
    out_.append(",\"exclude\":[");
    sep = "";
    for (const QString& p : opt_.excludes) {
        out_.append(sep);
        AppendJsonString(out_, p);
        sep = ",";
    }
    out_.append("]}}\n");
}

// Goes through the kinds in the order of their enum values, so equal sets give equal text. Quoted
// and joined by commas the result is the inside of a JSON array; unquoted and joined by spaces it
// stays within one CSV field.
void RecordWriter::kinds(AttributeSet set, const char* separator, bool quoted) {
    const char* sep = "";
    for (int k = 0; k < AttributeKindCount; ++k) {
        const auto kind = static_cast<AttributeKind>(k);
        if (!set.contains(kind)) continue;
        out_.append(sep);
        if (quoted) out_.append('"');
        out_.append(KindName(kind));
        if (quoted) out_.append('"');
        sep = separator;
    }
}

// The folder's path below the root: "" for the root, else "a/b".
void RecordWriter::appendRelative(std::string& out, std::string_view folderPath) const {
    // The root is cut off by length, not compared, so the path must begin with the root as given.
    // With root "/data", "/data/a/b" loses five bytes and then its slash, leaving "a/b"; a path no
    // longer than the root counts as the root and adds nothing.
    if (folderPath.size() <= root_.size()) return;
    folderPath.remove_prefix(root_.size());
    while (!folderPath.empty() && folderPath.front() == '/') folderPath.remove_prefix(1);
    out.append(folderPath);
}

void RecordWriter::entry(const char* type, std::string_view path, const Stat& st, QStringView line,
                         const IndexedFolder* folder) {
    out_.append("{\"type\":\"").append(type).append("\",");
    AppendJsonPath(out_, "path", path);
    out_.append(",\"size\":");
    appendNumber(out_, st.size);
    out_.append(",\"mtime\":\"");
    AppendTime(out_, st.mtime.tv_sec, st.mtime.tv_nsec);
    out_.append("\",\"attributes\":[");
    kinds(st.kinds, ",", true);
    out_.append("],\"dev\":");
    appendNumber(out_, st.dev);
    out_.append(",\"ino\":");
    appendNumber(out_, st.ino);
    out_.append(",\"line\":");
    AppendJsonString(out_, line);
    // The marks must come before the closing brace; each brings its own leading comma.
    if (folder) folderMarks(*folder);
    out_.append("}\n");
}

// What a folder object says beyond its stat: that its listing failed or broke off (a diff
// must not take the files it lacks for removed ones), or that it is a second path to a folder
// already entered.
void RecordWriter::folderMarks(const IndexedFolder& f) {
    // This is where the count for the summary is kept, so a folder must pass here exactly once.
    // "partial" appears only next to "unreadable".
    if (f.scan.error != 0) {
        ++unreadable_;
        out_.append(",\"unreadable\":");
        AppendJsonString(out_, UnreadableReason(f.scan));
        if (f.scan.partial) appendBool(out_, "partial", true);
    }
    if (!f.repeatOf.empty()) {
        std::string first;
        appendRelative(first, f.repeatOf);
        out_.append(',');
        AppendJsonPath(out_, "repeat_of", first.empty() ? std::string_view(".") : std::string_view(first));
    }
}

void RecordWriter::folder(const IndexedFolder& f) {
    ++folders_;
    path_.clear();
    appendRelative(path_, f.path);
    // The folder's part stays at the front of the scratch string for the whole loop; each file
    // cuts the string back to this length and adds its own name.
    const std::size_t folderLength = path_.size();
    const bool snapshot = opt_.format == OutputFormat::Jsonl;
    if (snapshot) {
        AttributeSet kinds = f.kinds;
        if (f.depth == 0) {
            // The walk never judges its root; ask for its kinds the way the header would.
            try {
                kinds = GetAttributes(QString::fromUtf8(opt_.root), true);
            } catch (const std::exception&) {
                // When the root's attributes cannot be read, it is still recorded, as a plain
                // directory, and the run goes on.
                kinds = AttributeSet{AttributeKind::Directory};
            }
        }
        // The root is written as "." because the snapshot reader refuses an empty path, and the
        // diff looks for "." to recognise an unlisted root.
        entry("folder", path_.empty() ? std::string_view(".") : std::string_view(path_),
              Stat{f.scan.size, f.scan.mtime, kinds, f.scan.dev, f.scan.ino}, f.lines.at(f.header), &f);
    }
    for (std::size_t i = 0; i < f.files.size(); ++i) {
        const ScannedEntry& e = *f.files[i];
        ++files_;
        path_.resize(folderLength);
        // No slash for files of the root, whose part is empty: "x.txt", not "/x.txt".
        if (folderLength > 0) path_ += '/';
        path_ += e.name;
        if (snapshot) {
            entry("file", path_, Stat{e.size, e.mtime, e.kinds, e.dev, e.ino},
                  f.lines.at(f.header + 1 + static_cast<qsizetype>(i)));
        } else {
            AppendCsvPath(out_, path_);
            out_.append(',');
            appendNumber(out_, e.size);
            out_.append(',');
            AppendTime(out_, e.mtime.tv_sec, e.mtime.tv_nsec);
            out_.append(',');
            kinds(e.kinds, " ", false);
            out_.append(',');
            AppendCsvPathBytes(out_, path_);
            out_.append("\r\n");
        }
        // Looked at after every 1024th file (i = 1023, 2047 and so on), so that one huge folder
        // cannot pile up its whole text in the buffer.
        if ((i & 1023) == 1023) sink_.maybeFlush();
    }
    sink_.maybeFlush();
}

// The reader takes a snapshot without this object for an incomplete one and refuses records after
// it, so it must be written last and only when the walk has ended.
void RecordWriter::finish(const IndexList& lines) {
    if (opt_.format != OutputFormat::Jsonl) return;
    out_.append("{\"type\":\"summary\",\"folders\":");
    appendNumber(out_, static_cast<unsigned long long>(folders_));
    out_.append(",\"files\":");
    appendNumber(out_, static_cast<unsigned long long>(files_));
    out_.append(",\"unreadable\":");
    appendNumber(out_, static_cast<unsigned long long>(unreadable_));
    out_.append(",\"line\":");
    // The first index line is the summary line; an empty list gives an empty string.
    AppendJsonString(out_, lines.isEmpty() ? QStringView() : lines.at(0));
    out_.append("}\n");
}
