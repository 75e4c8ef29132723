#include "IndexBuilder.h"
#include "AppError.h"
#include "AttributeReader.h"
#include "DisplayName.h"
#include "FileAttributes.h"
#include "FolderScanner.h"
#include "IndexLines.h"
#include "IndexedFolder.h"
#include "PathServices.h"
#include "ScanPipeline.h"

#include <QElapsedTimer>
#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using K = AttributeKind;

constexpr qint64 ProgressIntervalMs = 100;

[[noreturn]] void fail(const char16_t* text, std::string path) {
    throw AppError(QString::fromUtf16(text), std::move(path));
}

// Ends a run that was asked to stop; caught in BuildIndex, never seen by callers.
struct RunStopped {};

// What the walk keeps of a queued folder: enough to name it and to spot link cycles.
struct Folder {
    QString display;    // as shown in headers and keys; dropped once visited
    std::string bytes;  // as given to the system; dropped once visited
    dev_t dev = 0;
    ino_t ino = 0;
    qsizetype parent = -1;
    int depth = 0;
    AttributeSet kinds;
    bool repeat = false;  // the same real folder was queued before by another path
};

// A real folder, for runs that enter each once.
struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};
struct FolderIdHash {
    std::size_t operator()(const FolderId& id) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ULL ^ id.dev);
    }
};
// The path a real folder was first queued by, and what its parent's listing said of it.
struct FirstPath {
    std::string bytes;
    std::uint64_t size = 0;
    struct statx_timestamp mtime {};
};

class Run {
public:
    Run(const IndexOptions& o, IndexView& v, IndexList& lines, IndexKeyList& keys, SysCalls& sys, int threads)
        : opt_(o),
          view_(v),
          lines_(lines),
          keys_(keys),
          stop_(v.stopFlag()),
          scanner_(std::in_place, o, sys, stop_),
          source_(*scanner_),
          pipeline_(source_, threads - 1) {}
    Run(const IndexOptions& o, IndexView& v, IndexList& lines, IndexKeyList& keys, FolderSource& source)
        : opt_(o),
          view_(v),
          lines_(lines),
          keys_(keys),
          stop_(v.stopFlag()),
          source_(source),
          pipeline_(source_, source.threadsAhead(), source.walkScansToo()) {}

    void run(const QString& rootText, std::string rootBytes) {
        clock_.start();
        Folder root;
        root.display = rootText;
        root.bytes = std::move(rootBytes);
        source_.setRoot(root.bytes);
        pipeline_.push(root.bytes);
        folders_.push_back(std::move(root));
        for (qsizetype index = 0; !pipeline_.empty(); ++index) {
            ScannedFolder scanned = pipeline_.takeNext();
            // Checked between folders only, so the lists never hold entries without their
            // header. A scan cut short by the same flag is never used.
            if (stop_ && stop_->load(std::memory_order_relaxed)) throw RunStopped();
            if (visit(index, std::move(scanned))) ++foldersVisited_;
            maybeProgress();
        }
        lines_.insert(0, index_lines::Summary(rootText, foldersVisited_ - 1, filesListed_));
        if (opt_.KeepKeys) keys_.insert(0, QStringView(index_lines::KeyAllFile));
    }

    qint64 foldersListed() const { return foldersVisited_; }
    qint64 filesListed() const { return filesListed_; }
    qint64 foldersUnreadable() const { return foldersUnreadable_; }

private:
    void maybeProgress() {
        if (clock_.elapsed() - lastProgress_ >= ProgressIntervalMs) {
            lastProgress_ = clock_.elapsed();
            view_.progress(foldersVisited_, filesListed_);
        }
    }

    // Returns false when the folder turned out not to be one to index (nothing is written).
    bool visit(qsizetype index, ScannedFolder scanned) {
        using Status = ScannedFolder::Status;
        switch (scanned.status) {
        case Status::TooLong: fail(errors::PathTooLong, folders_[index].bytes);
        case Status::Empty: fail(errors::InvalidChars, folders_[index].bytes);
        case Status::NotFound:
            if (index == 0) fail(errors::PathNotFound, folders_[index].bytes);
            // Gone, or no longer a folder, since its parent was listed: left out, as a file
            // that vanishes is; a live tree changes under every long run.
            forget(index);
            return false;
        case Status::Unreadable:
        case Status::Listed: break;
        }
        if (folders_[index].repeat) return visitRepeat(index, scanned);
        if (replacedByAncestor(index, scanned)) {
            forget(index);
            return false;
        }
        if (index == 0 && opt_.EnterEachFolderOnce)
            entered_.try_emplace(FolderId{scanned.dev, scanned.ino},
                                 FirstPath{folders_[0].bytes, scanned.size, scanned.mtime});
        // Files left out whatever the filters say are gone for every view, the catalog's
        // recording of the whole listing included.
        if (!opt_.LeftOut.empty()) std::erase_if(scanned.files, [this](const ScannedEntry& e) { return leftOut(e); });
        const QString folderDisplay = folders_[index].display;
        const qint64 k = addEntries(index, folderDisplay, scanned);
        addHeader(index, folderDisplay, k);
        const Folder& self = folders_[index];
        if (scanned.error != 0) {
            ++foldersUnreadable_;
            view_.folderUnreadable(folderDisplay, UnreadableReason(scanned), scanned.partial);
        }
        view_.folderIndexed(
            IndexedFolder{self.bytes, self.depth, scanned, self.kinds, lines_, lines_.count() - k - 1, admitted_, {}});

        if (opt_.IncludeSubfolders && (opt_.MaxDepth < 0 || self.depth < opt_.MaxDepth))
            queueSubfolders(index, scanned, folderDisplay);
        forget(index);
        return true;
    }

    // A real folder entered before by another path: its header alone, nothing under it.
    bool visitRepeat(qsizetype index, ScannedFolder& scanned) {
        const Folder& self = folders_[index];
        const FirstPath& first = entered_.at(FolderId{self.dev, self.ino});
        scanned.dev = self.dev;
        scanned.ino = self.ino;
        scanned.size = first.size;
        scanned.mtime = first.mtime;
        admitted_.clear();
        addHeader(index, self.display, 0);
        view_.folderIndexed(IndexedFolder{self.bytes, self.depth, scanned, self.kinds, lines_, lines_.count() - 1,
                                          admitted_, first.bytes});
        forget(index);
        return true;
    }

    // Whether the folder at `index` turned out to be one the walk came through: its path was
    // replaced after its parent was listed (by a link, say), so the cycle is judged by the
    // folder actually opened, or a link to an ancestor swapped in under a running walk would
    // have the walk go through that ancestor again.
    bool replacedByAncestor(qsizetype index, const ScannedFolder& scanned) {
        Folder& f = folders_[index];
        if (index == 0) {
            f.dev = scanned.dev;
            f.ino = scanned.ino;
            return false;
        }
        if (scanned.status != ScannedFolder::Status::Listed || (scanned.dev == f.dev && scanned.ino == f.ino))
            return false;
        f.dev = scanned.dev;
        f.ino = scanned.ino;
        return isOwnAncestor(f.parent, scanned.dev, scanned.ino);
    }

    bool leftOut(const ScannedEntry& e) const {
        for (const auto& [dev, ino] : opt_.LeftOut)
            if (e.dev == dev && e.ino == ino) return true;
        return false;
    }

    // The path of an entry of the folder at `index`, for a message.
    std::string entryPath(qsizetype index, const ScannedEntry& e) const {
        std::string path = folders_[index].bytes;
        if (path.empty() || path.back() != '/') path += '/';
        return path.append(e.name);
    }

    // The folder's admitted files, in listing order; entries refused by a test take no
    // number. Returns how many there are.
    qint64 addEntries(qsizetype index, const QString& folderDisplay, ScannedFolder& scanned) {
        qint64 k = 0;
        QString* shownDesc = opt_.ShowAttributes ? &desc_ : nullptr;
        admitted_.clear();
        // The folder's header and its entries' paths share this text.
        if (opt_.KeepKeys) keys_.beginFolder(paths::WithTrailingSeparator(folderDisplay));
        for (ScannedEntry& e : scanned.files) {
            if (!e.typeMatch) continue;
            if (e.tooLong) fail(errors::PathTooLong, entryPath(index, e));
            if (e.missing) continue;  // deleted since the listing: left out, the run goes on
            if (!AttributesAdmit(e.kinds, opt_.AllowedAttributes, false, shownDesc)) continue;
            ++k;
            ++filesListed_;
            if (opt_.StripExtension) bare_ = paths::BareNameOf(e.display.toString());
            const QStringView name = opt_.StripExtension ? QStringView(bare_) : e.display;
            const qsizetype nameAt =
                index_lines::SetEntry(line_, opt_.Numbering, filesListed_, foldersVisited_, k, name, shownDesc);
            lines_.append(line_);
            admitted_.push_back(&e);
            if (opt_.KeepKeys) addKey(e.display, name.size() == e.display.size() ? nameAt : -1);
            if ((filesListed_ & 4095) == 0) maybeProgress();
        }
        return k;
    }

    // The key of the entry just appended: its folder's text and its name, which the line
    // itself holds from `nameAt` (-1: the line shows less of it).
    void addKey(QStringView display, qsizetype nameAt) {
        const qsizetype line = lines_.count() - 1;
        if (nameAt < 0)
            keys_.appendPath(display);
        else
            keys_.appendPath(lines_.at(line).mid(nameAt, display.size()), lines_, line);
    }

    // The folder's header, just before its `k` entries.
    void addHeader(qsizetype index, const QString& folderDisplay, qint64 k) {
        QString folderDesc;
        if (opt_.ShowAttributes) {
            if (index == 0)
                AttributesAdmit(source_.rootKinds(folderDisplay), opt_.AllowedAttributes, true, &folderDesc);
            else
                AttributesAdmit(folders_[index].kinds, opt_.AllowedAttributes, true, &folderDesc);
        }
        lines_.insert(lines_.count() - k, index_lines::Header(foldersVisited_, folderDisplay,
                                                              opt_.ShowAttributes ? &folderDesc : nullptr, k));
        if (opt_.KeepKeys) keys_.insertHeader(keys_.count() - k);
    }

    // A visited folder keeps only what the cycle check needs.
    void forget(qsizetype index) {
        folders_[index].display = QString();
        std::string().swap(folders_[index].bytes);
    }

    void queueSubfolders(qsizetype parent, ScannedFolder& scanned, const QString& parentDisplay) {
        for (ScannedEntry& e : scanned.subfolders) {
            if (e.tooLong) fail(errors::PathTooLong, entryPath(parent, e));
            if (e.missing) continue;  // deleted since the listing
            if (!AttributesAdmit(e.kinds, opt_.AllowedAttributes, true, nullptr)) continue;
            if (!e.isFolder) continue;  // replaced by something else since it was listed
            if (isOwnAncestor(parent, e.dev, e.ino)) continue;
            Folder f;
            f.display = paths::Combine(parentDisplay, e.display.toString());
            f.bytes = folders_[parent].bytes;
            if (f.bytes.empty() || f.bytes.back() != '/') f.bytes.push_back('/');
            f.bytes += e.name;
            if (opt_.EnterEachFolderOnce)
                f.repeat = !entered_.try_emplace(FolderId{e.dev, e.ino}, FirstPath{f.bytes, e.size, e.mtime}).second;
            pipeline_.push(f.bytes, !f.repeat);
            f.dev = e.dev;
            f.ino = e.ino;
            f.parent = parent;
            f.depth = folders_[parent].depth + 1;
            f.kinds = e.kinds;
            folders_.push_back(std::move(f));
        }
    }

    // True when (dev, ino) is the folder at `index` or one of the folders it was reached by.
    bool isOwnAncestor(qsizetype index, dev_t dev, ino_t ino) const {
        for (qsizetype i = index; i >= 0; i = folders_[i].parent)
            if (folders_[i].dev == dev && folders_[i].ino == ino) return true;
        return false;
    }

    const IndexOptions& opt_;
    IndexView& view_;
    IndexList& lines_;
    IndexKeyList& keys_;
    const std::atomic<bool>* stop_;
    std::optional<FolderScanner> scanner_;  // when the folders come from the disk
    FolderSource& source_;
    std::vector<Folder> folders_;
    std::unordered_map<FolderId, FirstPath, FolderIdHash> entered_;  // with EnterEachFolderOnce
    std::vector<const ScannedEntry*> admitted_;                      // of the folder being visited
    QString line_, desc_, bare_;                                     // buffers reused from entry to entry
    qint64 foldersVisited_ = 0;
    qint64 filesListed_ = 0;
    qint64 foldersUnreadable_ = 0;
    QElapsedTimer clock_;
    qint64 lastProgress_ = 0;
    ScanPipeline pipeline_;  // last: its workers stop before the rest goes
};

}  // namespace

namespace {

template <typename... RunArguments>
IndexRunResult RunAndShow(const std::string& rootBytes, const IndexOptions& options, IndexView& view, IndexList& lines,
                          IndexKeyList& keys, RunArguments&&... runArguments) {
    const QString rootText = QString::fromUtf8(rootBytes.data(), static_cast<qsizetype>(rootBytes.size()));
    lines.clear();
    keys.clear();
    view.clearList();
    if (paths::RootPartOf(rootText).isEmpty()) {
        view.showMessage(QStringLiteral("路径非法"));
        return {IndexRunResult::End::Refused};
    }
    view.setStatus(QStringLiteral("正在索引"));
    Run run(options, view, lines, keys, std::forward<RunArguments>(runArguments)...);
    IndexRunResult result;
    try {
        run.run(rootText, rootBytes);
    } catch (const RunStopped&) {
        result.end = IndexRunResult::End::Stopped;
    }
    result.folders = run.foldersListed();
    result.files = run.filesListed();
    result.unreadable = run.foldersUnreadable();
    view.appendLines(lines);
    view.setStatus(result.end == IndexRunResult::End::Stopped ? QStringLiteral("索引已中止")
                                                              : QStringLiteral("索引完毕"));
    return result;
}

}  // namespace

IndexRunResult BuildIndexFrom(FolderSource& source, const QString& rootText, const IndexOptions& options,
                              IndexView& view, IndexList& lines, IndexKeyList& keys) {
    return RunAndShow(rootText.toUtf8().toStdString(), options, view, lines, keys, source);
}

IndexRunResult BuildIndexOfBytesFrom(FolderSource& source, const std::string& rootBytes, const IndexOptions& options,
                                     IndexView& view, IndexList& lines, IndexKeyList& keys) {
    return RunAndShow(rootBytes, options, view, lines, keys, source);
}

IndexRunResult BuildIndex(const QString& rootText, const IndexOptions& options, IndexView& view, IndexList& lines,
                          IndexKeyList& keys, SysCalls& sys, int threads) {
    return BuildIndexOfBytes(rootText.toUtf8().toStdString(), options, view, lines, keys, sys, threads);
}

IndexRunResult BuildIndexOfBytes(const std::string& rootBytes, const IndexOptions& options, IndexView& view,
                                 IndexList& lines, IndexKeyList& keys, SysCalls& sys, int threads) {
    // Two per core: a thread that waits for the disk (a cold cache) leaves its core to another.
    // Measured on a million files, two cores: four threads 0.67x the time of two with a cold
    // cache and the same time with a warm one; eight were slower warm.
    if (threads <= 0) threads = static_cast<int>(std::clamp(2 * std::thread::hardware_concurrency(), 2u, 16u));
    return RunAndShow(rootBytes, options, view, lines, keys, sys, threads);
}
