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

RecordWriter::RecordWriter(const IndexCommandOptions& options, OutputSink& sink)
    : opt_(options), sink_(sink), out_(sink.buffer()), root_(options.root.toUtf8().toStdString()) {}

void RecordWriter::begin() {
    if (opt_.format == OutputFormat::Jsonl) {
        snapshotHeader();
    } else {
        out_.append("\xEF\xBB\xBFpath,size,modified,attributes\r\n");
    }
    sink_.maybeFlush();
}

void RecordWriter::snapshotHeader() {
    const TIndexOptions& o = opt_.index;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out_.append("{\"type\":\"snapshot\",\"version\":");
    appendNumber(out_, FormatVersion);
    out_.append(",\"root\":");
    AppendJsonString(out_, root_);
    out_.append(",\"started\":\"");
    AppendTime(out_, now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
    out_.append("\",\"host\":");
    AppendJsonString(out_, QSysInfo::machineHostName());
    out_.append(",\"options\":{\"types\":[");
    const char* sep = "";
    for (auto [on, name] : {std::pair{o.AllFiles, "all"}, {o.TxtFiles, "txt"}, {o.DocFiles, "doc"}, {o.HtmlFiles, "html"}}) {
        if (!on) continue;
        out_.append(sep).append('"').append(name).append('"');
        sep = ",";
    }
    out_.append("],\"other_ext\":");
    AppendJsonString(out_, o.OtherExtension);
    out_.append(",\"allow\":[");
    kinds(o.AllowedAttributes, ",", true);
    out_.append("],\"numbering\":\"");
    out_.append(o.Numbering == TNumbering::Continuous ? "continuous"
                : o.Numbering == TNumbering::PerFolder ? "per-folder"
                                                       : "none");
    out_.append('"');
    appendBool(out_, "subfolders", o.IncludeSubfolders);
    appendBool(out_, "strip_extension", o.StripExtension);
    appendBool(out_, "show_attributes", o.ShowAttributes);
    out_.append(",\"max_depth\":");
    if (o.MaxDepth < 0) out_.append("null");
    else appendNumber(out_, static_cast<unsigned>(o.MaxDepth));
    out_.append(",\"exclude\":[");
    sep = "";
    for (const QString& p : opt_.excludes) {
        out_.append(sep);
        AppendJsonString(out_, p);
        sep = ",";
    }
    out_.append("]}}\n");
}

void RecordWriter::kinds(TAttributeSet set, const char* separator, bool quoted) {
    const char* sep = "";
    for (int k = 0; k < AttributeKindCount; ++k) {
        const auto kind = static_cast<TAttributeKind>(k);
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
    if (folderPath.size() <= root_.size()) return;
    folderPath.remove_prefix(root_.size());
    while (!folderPath.empty() && folderPath.front() == '/') folderPath.remove_prefix(1);
    out.append(folderPath);
}

void RecordWriter::folder(const IndexedFolder& f) {
    ++folders_;
    path_.clear();
    appendRelative(path_, f.path);
    const std::size_t folderLength = path_.size();
    const bool snapshot = opt_.format == OutputFormat::Jsonl;
    if (snapshot) {
        TAttributeSet kinds = f.kinds;
        if (f.depth == 0) {
            // The walk never judges its root; ask for its kinds the way the header would.
            try {
                kinds = GetAttributes(opt_.root, true);
            } catch (const std::exception&) {
                kinds = TAttributeSet{TAttributeKind::Directory};
            }
        }
        out_.append("{\"type\":\"folder\",");
        AppendJsonPath(out_, "path", path_.empty() ? std::string_view(".") : std::string_view(path_));
        out_.append(",\"size\":");
        appendNumber(out_, f.scan.size);
        out_.append(",\"mtime\":\"");
        AppendTime(out_, f.scan.mtime.tv_sec, f.scan.mtime.tv_nsec);
        out_.append("\",\"attributes\":[");
        this->kinds(kinds, ",", true);
        out_.append("],\"dev\":");
        appendNumber(out_, f.scan.dev);
        out_.append(",\"ino\":");
        appendNumber(out_, f.scan.ino);
        out_.append(",\"line\":");
        AppendJsonString(out_, f.lines.at(f.header));
        out_.append("}\n");
    }
    for (std::size_t i = 0; i < f.files.size(); ++i) {
        const ScannedEntry& e = *f.files[i];
        ++files_;
        path_.resize(folderLength);
        if (folderLength > 0) path_ += '/';
        path_ += e.name;
        if (snapshot) {
            out_.append("{\"type\":\"file\",");
            AppendJsonPath(out_, "path", path_);
            out_.append(",\"size\":");
            appendNumber(out_, e.size);
            out_.append(",\"mtime\":\"");
            AppendTime(out_, e.mtime.tv_sec, e.mtime.tv_nsec);
            out_.append("\",\"attributes\":[");
            kinds(e.kinds, ",", true);
            out_.append("],\"dev\":");
            appendNumber(out_, e.dev);
            out_.append(",\"ino\":");
            appendNumber(out_, e.ino);
            out_.append(",\"line\":");
            AppendJsonString(out_, f.lines.at(f.header + 1 + static_cast<qsizetype>(i)));
            out_.append("}\n");
        } else {
            if (IsUtf8(path_)) {
                AppendCsvField(out_, path_);
            } else {
                const QByteArray shown = QString::fromUtf8(path_.data(), static_cast<qsizetype>(path_.size())).toUtf8();
                AppendCsvField(out_, std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
            }
            out_.append(',');
            appendNumber(out_, e.size);
            out_.append(',');
            AppendTime(out_, e.mtime.tv_sec, e.mtime.tv_nsec);
            out_.append(',');
            kinds(e.kinds, " ", false);
            out_.append("\r\n");
        }
        if ((i & 1023) == 1023) sink_.maybeFlush();
    }
    sink_.maybeFlush();
}

void RecordWriter::finish(const IndexList& lines) {
    if (opt_.format != OutputFormat::Jsonl) return;
    out_.append("{\"type\":\"summary\",\"folders\":");
    appendNumber(out_, static_cast<unsigned long long>(folders_));
    out_.append(",\"files\":");
    appendNumber(out_, static_cast<unsigned long long>(files_));
    out_.append(",\"line\":");
    AppendJsonString(out_, lines.isEmpty() ? QStringView() : lines.at(0));
    out_.append("}\n");
}
