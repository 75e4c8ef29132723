/*
 * Copies each folder the walk reports into a RecordedFolder that owns its names, and pushes it to
 * the ScanWriter. Folder and progress reports also refresh halt_, the flag stopFlag() hands out,
 * from the caller's stop flag and the writer's failure. An unreadable folder is noted twice: in a
 * list for the caller, and in the record for the store.
 */
#include "ScanRecorder.h"
#include "CatalogSchema.h"
#include "FolderScanner.h"
#include "IndexedFolder.h"
#include "ScanWriter.h"
#include "SystemErrorText.h"

ScanRecorder::ScanRecorder(ScanWriter& writer, const std::atomic<bool>* stop,
                           std::function<void(qint64, qint64)> progress)
    : writer_(writer), stop_(stop), progress_(std::move(progress)) {}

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

void ScanRecorder::checkHalt() {
    // The flag is only ever set, so a halt lasts for the rest of the walk.
    if ((stop_ && stop_->load(std::memory_order_relaxed)) || writer_.failed())
        halt_.store(true, std::memory_order_relaxed);
}

void ScanRecorder::progress(qint64 folders, qint64 files) {
    checkHalt();
    if (progress_) progress_(folders, files);
}

void ScanRecorder::folderUnreadable(const QString& folder, const QString& reason, bool) {
    unreadable_.push_back({folder, reason});
}

void ScanRecorder::folderIndexed(const IndexedFolder& folder) {
    // A folder already read is still pushed after a stop; only a failed writer drops it.
    checkHalt();
    const ScannedFolder& scan = folder.scan;
    RecordedFolder r;
    r.path = folder.path;
    r.depth = folder.depth;
    // Only the root fills `self`: the fields of a deeper folder were stored with its parent's
    // listing, from an entry in `subfolders`.
    if (folder.depth == 0) {
        r.self.flags = entry_flags::Subfolder | entry_flags::IsFolder;
        r.self.kinds = folder.kinds.bits();
        r.self.size = scan.size;
        r.self.mtimeSeconds = scan.mtime.tv_sec;
        r.self.mtimeNanoseconds = scan.mtime.tv_nsec;
        r.self.dev = scan.dev;
        r.self.ino = scan.ino;
    }
    // Unreadable, or a listing that broke off after some entries (those are kept).
    if (scan.error != 0) {
        r.unreadable = true;
        r.reason = CLocaleSystemErrorText(scan.error);
        r.partial = scan.partial;
    }
    std::size_t bytes = 0;
    for (const ScannedEntry& e : scan.files) bytes += e.name.size();
    for (const ScannedEntry& e : scan.subfolders) bytes += e.name.size();
    // Reserved at once: the entries' names point into it.
    r.names.reserve(bytes);
    auto copy = [&](const ScannedEntry& e, bool subfolder) {
        StoredEntry s = entryOf(e, subfolder);
        // The names run on in one buffer: names of 5 and 3 bytes start at 0 and 5.
        const std::size_t at = r.names.size();
        r.names.insert(r.names.end(), e.name.begin(), e.name.end());
        s.name = std::string_view(r.names.data() + at, e.name.size());
        return s;
    };
    r.files.reserve(scan.files.size());
    r.subfolders.reserve(scan.subfolders.size());
    for (const ScannedEntry& e : scan.files) r.files.push_back(copy(e, false));
    for (const ScannedEntry& e : scan.subfolders) r.subfolders.push_back(copy(e, true));
    writer_.push(std::move(r));
}
