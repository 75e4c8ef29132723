#include "FolderScanner.h"
#include "SystemErrorText.h"
#include "DisplayName.h"
#include "FileAttributes.h"
#include "PathServices.h"
#include "UniqueFd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

FolderScanner::FolderScanner(const IndexOptions& options, SysCalls& sys, const std::atomic<bool>* stop)
    : opt_(options), sys_(sys), stop_(stop), reader_(sys) {
    folderAllowed_ = AllowedFor(options.AllowedAttributes, true);
}

AttributeSet FolderScanner::rootKinds(const QString& rootText) { return GetAttributes(rootText, true, sys_); }

ScannedFolder FolderScanner::scan(const std::string& bytes) {
    ScannedFolder out;
    switch (paths::FaultOf(bytes)) {
    case paths::PathFault::TooLong: out.status = ScannedFolder::Status::TooLong; return out;
    case paths::PathFault::Empty: out.status = ScannedFolder::Status::Empty; return out;
    case paths::PathFault::None: break;
    }
    FolderContext ctx;
    ctx.fd = sys_.openFolder(bytes.c_str());
    UniqueFd closer(ctx.fd, sys_);
    if (ctx.fd == -ENOENT || ctx.fd == -ENOTDIR) {
        out.status = ScannedFolder::Status::NotFound;
        return out;
    }
    struct statx self;
    // A folder that cannot be opened, or can be listed but not searched, gives no entries.
    const int looked = ctx.fd < 0 ? ctx.fd : sys_.statxAt(ctx.fd, ".", true, &self);
    if (looked == -ENOENT) {
        // Removed between its opening and this look: a folder that vanished, like one not found.
        out.status = ScannedFolder::Status::NotFound;
        return out;
    }
    if (looked != 0) {
        out.status = ScannedFolder::Status::Unreadable;
        out.error = -looked;
        // Its own identity and dates are still known from its parent, which the snapshot keeps.
        if (sys_.statxAt(AT_FDCWD, bytes.c_str(), true, &self) == 0) {
            out.dev = makedev(self.stx_dev_major, self.stx_dev_minor);
            out.ino = self.stx_ino;
            out.size = self.stx_size;
            out.mtime = self.stx_mtime;
        }
        return out;
    }
    out.dev = makedev(self.stx_dev_major, self.stx_dev_minor);
    out.ino = self.stx_ino;
    out.size = self.stx_size;
    out.mtime = self.stx_mtime;
    ctx.fsKind = reader_.fsKindOf(ctx.fd, out.dev);
    // The folder's path below the root, with a trailing "/", for the exclude patterns.
    std::string relative;
    if (!opt_.Exclude.empty() && bytes.size() > rootLength_) {
        const std::size_t from = bytes.find_first_not_of('/', rootLength_);
        if (from != std::string::npos) relative = bytes.substr(from) + '/';
    }
    classify(ctx, bytes.size() + (bytes.back() == '/' ? 0 : 1), relative, out);
    if (out.error == ENOENT) {
        // Removed while it was listed (a removed folder lists as "not found"): it was emptied
        // first, so whatever was read of it is gone too.
        ScannedFolder gone;
        gone.status = ScannedFolder::Status::NotFound;
        return gone;
    }
    return out;
}

void FolderScanner::classify(FolderContext& ctx, std::size_t prefix, const std::string& relative, ScannedFolder& out) {
    std::vector<RawEntry> raw;
    // A listing that fails partway (an I/O error) keeps the entries read before it.
    const int listed = sys_.readEntries(ctx.fd, raw, out.names);
    if (listed < 0) {
        out.error = -listed;
        out.partial = !raw.empty();
    }
    const std::vector<char>& pool = out.names;
    for (const RawEntry& r : raw) {
        if (std::string_view(r.name(pool), r.nameLength) == ".hidden") {
            reader_.loadHiddenNames(ctx);
            break;
        }
    }
    out.files.reserve(raw.size());
    // Display texts are at most one unit per name byte; reserved so the pool grows seldom.
    out.displays.reserve(static_cast<qsizetype>(pool.size()));
    FolderEntryPlacer placer(out, opt_, raw.size());
    std::size_t counted = 0;
    EntryStat st;  // one for the folder: a statx record is too large to set up per entry
    for (const RawEntry& r : raw) {
        // A folder of a million entries takes seconds: a stopped run must not wait for it.
        if (stop_ && (++counted & 255) == 0 && stop_->load(std::memory_order_relaxed)) break;
        const char* name = r.name(pool);
        bool statted = false;
        bool dir = r.type == DT_DIR;
        if (r.type == DT_LNK || r.type == DT_UNKNOWN) {
            // Links count by their target: a link to a folder is a subfolder.
            statted = true;
            StatEntry(sys_, ctx.fd, name, r.type == DT_LNK ? LinkHint::Link : LinkHint::Unknown, st);
            dir = st.error == 0 && S_ISDIR(st.stx.stx_mode);
        }
        if (dir && !opt_.IncludeSubfolders) continue;
        if (!opt_.Exclude.empty() && opt_.Exclude.excludes(relative + name, dir)) continue;
        ScannedEntry* placed = placer.place(std::string_view(name, r.nameLength), dir);
        if (!placed) continue;
        ScannedEntry& e = *placed;
        e.tooLong = paths::TooLong(prefix + e.name.size());
        if (e.tooLong) continue;
        if (!statted) StatEntry(sys_, ctx.fd, name, LinkHint::NotLink, st);
        if (st.error != 0 && !st.isLink && (st.error == -ENOENT || st.error == -ENOTDIR)) {
            e.missing = true;
            continue;
        }
        e.kinds = reader_.kindsOf(ctx, name, st, dir ? folderAllowed_ : opt_.AllowedAttributes,
                                  opt_.ShowAttributes || opt_.AllKinds);
        if (st.error == 0) {
            e.isFolder = S_ISDIR(st.stx.stx_mode);
            e.dev = makedev(st.stx.stx_dev_major, st.stx.stx_dev_minor);
            e.ino = st.stx.stx_ino;
            e.size = st.stx.stx_size;
            e.mtime = st.stx.stx_mtime;
        }
    }
    placer.finish();
}

FolderEntryPlacer::FolderEntryPlacer(ScannedFolder& out, const IndexOptions& options, std::size_t expectedFiles)
    : out_(out), options_(options) {
    fileTexts_.reserve(expectedFiles);
}

ScannedEntry* FolderEntryPlacer::place(std::string_view name, bool subfolder) {
    // Made in place: an entry is large enough for its copy to show.
    ScannedEntry& e = (subfolder ? out_.subfolders : out_.files).emplace_back();
    auto& text = (subfolder ? folderTexts_ : fileTexts_).emplace_back();
    e.name = name;
    const auto displayAt = static_cast<std::uint32_t>(out_.displays.size());
    AppendDisplayName(out_.displays, name);
    text = {displayAt, static_cast<std::uint32_t>(out_.displays.size() - displayAt)};
    if (!subfolder) {
        const QStringView shown(out_.displays.constData() + displayAt, text.second);
        e.typeMatch = options_.AllFiles || MatchesFileType(options_, paths::ExtensionOf(shown.toString()));
        if (!e.typeMatch) {
            out_.displays.truncate(displayAt);
            text.second = 0;
            return nullptr;
        }
    }
    return &e;
}

void FolderEntryPlacer::finish() {
    const QChar* base = out_.displays.constData();
    for (std::size_t i = 0; i < out_.files.size(); ++i)
        out_.files[i].display = QStringView(base + fileTexts_[i].first, fileTexts_[i].second);
    for (std::size_t i = 0; i < out_.subfolders.size(); ++i)
        out_.subfolders[i].display = QStringView(base + folderTexts_[i].first, folderTexts_[i].second);
}

QString UnreadableReason(const ScannedFolder& folder) {
    return folder.reason.isEmpty() ? CLocaleSystemErrorText(folder.error) : folder.reason;
}
