/*
 * Prepares one scratch folder per refusal and works out, at construction, the error text that the
 * save should end with. The folder stays usable until arm() makes the disk refuse and takes a
 * snapshot; changes() compares a new snapshot with that one, and disarm() lifts the refusal. A
 * folder, pipe or device in the target's place refuses from the start and needs only the snapshot.
 * Check skipped before arming.
 */
#include "SaveRefusals.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const OldBytes =
    "\xEF\xBB\xBF"
    "old index, kept\r\n";

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

const std::vector<Refusal>& AllRefusals() {
    // Nothing ties this list to the enum, so a new Refusal must be added by hand here, in NameOf()
    // and in the switches of RefusedTarget.
    static const std::vector<Refusal> all = {
        Refusal::DiskFull,       Refusal::FolderTurnsReadOnly, Refusal::NewFileInReadOnlyFolder,
        Refusal::TargetIsFolder, Refusal::PipeInThePlace,      Refusal::DeviceInThePlace,
    };
    return all;
}

const char* NameOf(Refusal refusal) {
    switch (refusal) {
    case Refusal::DiskFull: return "disk full";
    case Refusal::FolderTurnsReadOnly: return "folder turns read-only";
    case Refusal::NewFileInReadOnlyFolder: return "new file in a read-only folder";
    case Refusal::TargetIsFolder: return "target is a folder";
    case Refusal::PipeInThePlace: return "named pipe in the target's place";
    case Refusal::DeviceInThePlace: return "device node in the target's place";
    }
    return "?";
}

RefusedTarget::RefusedTarget(Refusal refusal, const QString& ext) : refusal_(refusal) {
    disk_ = std::make_unique<ScratchDisk>(1024 * 1024);
    const std::string e = QFile::encodeName(ext).toStdString();
    const std::string dir = disk_->path("d");
    const std::string& target = target_ = dir + "/out" + e;
    fs::create_directory(dir);
    typed = QString::fromStdString(dir + "/out.txt");
    auto cannotCreate = [&](const char* reason) { return "Cannot create file \"" + target + "\". " + reason; };
    how = disk_->mounted() ? "tmpfs" : "ordinary folder";

    switch (refusal) {
    case Refusal::DiskFull:
        Put(target, OldBytes);
        how = disk_->mounted() ? "tmpfs filled up" : "file size limit (no mount permitted)";
        // The text depends on the means: a full tmpfs gives ENOSPC, a file size limit gives EFBIG.
        // Both strike while writing, hence "write" and not "create".
        expectedError = "Cannot write file \"" + target + "\". " +
                        (disk_->mounted() ? "No space left on device" : "File too large");
        break;
    case Refusal::FolderTurnsReadOnly:
    case Refusal::NewFileInReadOnlyFolder:
        // The folder holds a file in both cases, so there is old content to compare; only its name
        // decides whether the target exists already.
        if (refusal == Refusal::FolderTurnsReadOnly)
            Put(target, OldBytes);
        else
            Put(dir + "/other" + e, OldBytes);
        if (disk_->mounted()) {
            how = "tmpfs remounted read-only";
            expectedError = cannotCreate("Read-only file system");
        } else if (SetImmutable(dir, true) && SetImmutable(dir, false)) {
            // The flag was set and cleared again as a trial, because the folder must stay writable
            // until arm().
            how = "immutable folder (no mount permitted)";
            expectedError = cannotCreate("Operation not permitted");
        } else if (::geteuid() != 0) {
            // Mode bits do not hold root back, so this way is left to ordinary users.
            how = "folder and file without write permission";
            expectedError = cannotCreate("Permission denied");
        } else {
            skipped = "neither a read-only mount nor the immutable flag is available here";
        }
        break;
    case Refusal::TargetIsFolder:
        fs::create_directory(target);
        Put(target + "/keep.txt", OldBytes);
        expectedError = cannotCreate("Is a directory");
        break;
    case Refusal::PipeInThePlace:
        if (::mkfifo(target.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
        expectedError = cannotCreate("File exists");
        break;
    case Refusal::DeviceInThePlace:
        // The null device; the scratch disk is mounted "nodev", so it cannot even be opened.
        if (::mknod(target.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            skipped = "cannot make a device node here: " + std::string(std::strerror(errno));
        expectedError = cannotCreate("File exists");
        break;
    }
}

RefusedTarget::~RefusedTarget() { disarm(); }

void RefusedTarget::arm() {
    switch (refusal_) {
    case Refusal::DiskFull:
        if (disk_->mounted())
            disk_->fill(RoomLeft);
        else
            cap_ = std::make_unique<FileSizeCap>(RoomLeft);
        break;
    case Refusal::FolderTurnsReadOnly:
    case Refusal::NewFileInReadOnlyFolder:
        // The means are tried in the same order as in the constructor; another choice here would
        // end in a different system error than expectedError names.
        if (disk_->mounted())
            readOnly_ = disk_->setReadOnly(true);
        else if (::geteuid() == 0)
            immutable_ = SetImmutable(disk_->path("d"), true);
        else
            // An ordinary user: the mode bits decide. The old file is made read-only too, or the
            // save would rightly write it in place.
            withoutWrite_ = ::chmod(disk_->path("d").c_str(), 0555) == 0 &&
                            (::access(target_.c_str(), F_OK) != 0 || ::chmod(target_.c_str(), 0444) == 0);
        if (!readOnly_ && !immutable_ && !withoutWrite_)
            throw std::runtime_error("the folder could not be made read-only");
        break;
    default: break;
    }
    // Taken last, so that whatever the arming itself changed belongs to the state before the save.
    before_ = SnapshotOf(disk_->root());
}

void RefusedTarget::disarm() {
    cap_.reset();
    // Each flag stays true when lifting fails, so a later call, at the latest the destructor's,
    // tries again; once lifted, another call does nothing.
    if (readOnly_) readOnly_ = !disk_->setReadOnly(false);
    if (immutable_) immutable_ = !SetImmutable(disk_->path("d"), false);
    if (withoutWrite_) withoutWrite_ = ::chmod(disk_->path("d").c_str(), 0755) != 0;
}

std::string RefusedTarget::changes() const {
    const std::string now = SnapshotOf(disk_->root());
    // Before arm() has run, before_ is empty and everything in the folder would count as a change.
    if (now == before_) return {};
    return "before:\n" + before_ + "after:\n" + now;
}
