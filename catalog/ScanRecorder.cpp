#include "ScanRecorder.h"
#include "CatalogSchema.h"
#include "FolderScanner.h"
#include "IndexedFolder.h"

#include <sys/sysmacros.h>

namespace {

std::string childPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path += name;
    return path;
}

}  // namespace

ScanRecorder::ScanRecorder(FolderStore& store, const std::atomic<bool>* stop,
                           std::function<void(qint64, qint64)> progress)
    : store_(store), stop_(stop), progress_(std::move(progress)) {}

StoredEntry ScanRecorder::entryOf(const ScannedEntry& e, bool subfolder) {
    StoredEntry s;
    s.name = e.name;
    s.flags = (subfolder ? entry_flags::Subfolder : 0) | (e.isFolder ? entry_flags::IsFolder : 0) |
              (e.missing ? entry_flags::Missing : 0) | (e.tooLong ? entry_flags::TooLong : 0);
    s.kinds = e.kinds.bits();
    s.size = e.size;
    s.mtimeSeconds = e.mtime.tv_sec;
    s.mtimeNanoseconds = e.mtime.tv_nsec;
    s.dev = e.dev;
    s.ino = e.ino;
    return s;
}

void ScanRecorder::folderIndexed(const IndexedFolder& folder) {
    const ScannedFolder& scan = folder.scan;
    qint64 node = 0;
    if (folder.depth == 0) {
        StoredEntry self;
        self.flags = entry_flags::Subfolder | entry_flags::IsFolder;
        self.kinds = folder.kinds.bits();
        self.size = scan.size;
        self.mtimeSeconds = scan.mtime.tv_sec;
        self.mtimeNanoseconds = scan.mtime.tv_nsec;
        self.dev = scan.dev;
        self.ino = scan.ino;
        node = store_.storeRoot(self);
    } else {
        auto it = pending_.find(std::string(folder.path));
        if (it == pending_.end()) return;  // cannot happen: every folder visited was listed first
        node = it->second;
        pending_.erase(it);
    }
    if (scan.status == ScannedFolder::Status::Unreadable) {
        const QString path = QString::fromUtf8(folder.path.data(), static_cast<qsizetype>(folder.path.size()));
        unreadable_.push_back(path);
        // The walk does not say why a folder could not be listed: no reason is kept.
        store_.storeUnreadable(node, QString(), false);
    }
    files_.clear();
    subfolders_.clear();
    for (const ScannedEntry& e : scan.files) files_.push_back(entryOf(e, false));
    for (const ScannedEntry& e : scan.subfolders) subfolders_.push_back(entryOf(e, true));
    store_.storeChildren(node, files_, subfolders_, nodes_);
    for (std::size_t i = 0; i < scan.subfolders.size(); ++i)
        pending_.emplace(childPath(folder.path, scan.subfolders[i].name), nodes_[i]);
}
