/*
 * Builds a scratch area with root/ and outside/, and plants a link in root/ under the output name
 * that leads to outside/ or into a loop. A test calls arm() once its setup is complete, runs the
 * save, then asks changes() whether anything but the output name was altered and outputState()
 * what that name holds now. Both snapshots come from SnapshotOf() with the same entry left out.
 * Check skipped before relying on the trap.
 */
#include "HostileFolders.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    ::close(fd);
}

// symlink() stores the target as plain text without looking it up, which is what makes dangling
// links and loops possible.
void Link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("symlink " + path + ": " + std::strerror(errno));
}

}  // namespace

const std::vector<Planted>& AllPlanted() {
    // Nothing derives this list from the enum, so a new Planted value has to be added here by
    // hand, as well as to NameOf() and the constructor.
    static const std::vector<Planted> all = {Planted::LinkToFileOutside, Planted::LinkToUnwritableFile,
                                             Planted::LinkToFolder,      Planted::DanglingLink,
                                             Planted::LinkLoop,          Planted::LinkToPipe};
    return all;
}

const char* NameOf(Planted planted) {
    switch (planted) {
    case Planted::LinkToFileOutside: return "link to a file outside";
    case Planted::LinkToUnwritableFile: return "link to a file the user may not write";
    case Planted::LinkToFolder: return "link to a folder outside";
    case Planted::DanglingLink: return "dangling link";
    case Planted::LinkLoop: return "loop of links";
    case Planted::LinkToPipe: return "link to a named pipe";
    }
    return "?";
}

PlantedFolder::PlantedFolder(Planted planted, const QString& ext) {
    disk_ = std::make_unique<ScratchDisk>(4 * 1024 * 1024);
    const std::string e = QFile::encodeName(ext).toStdString();
    const std::string root = disk_->path("root"), outside = disk_->path("outside");
    fs::create_directory(root);
    fs::create_directory(outside);
    Put(root + "/a.txt", "a");
    Put(root + "/b.doc", "b");
    Put(outside + "/victim.rc", "# the user's own shell start file\nexport PATH\n");
    outputRel_ = "root/索引文件" + e;
    const std::string output = disk_->path(outputRel_);

    switch (planted) {
    // A relative target is resolved from the folder that holds the link, so "../outside" starts at
    // root/.
    case Planted::LinkToFileOutside: Link("../outside/victim.rc", output); break;
    case Planted::LinkToUnwritableFile:
        // An absolute link this time, as a link into another account's files would be.
        Put(outside + "/locked.rc", "not the user's to change\n", 0444);
        Link(outside + "/locked.rc", output);
        // Mode 0444 does not stop root, so root needs the immutable flag; where that cannot be
        // set, the trap would not hold and the case is marked as skipped.
        if (::geteuid() != 0) {
            how = "mode 0444";
        } else if (SetImmutable(outside + "/locked.rc", true)) {
            immutable_ = outside + "/locked.rc";
            how = "immutable flag";
        } else {
            skipped = "root may write any file, and the immutable flag cannot be set here";
        }
        break;
    case Planted::LinkToFolder:
        fs::create_directory(outside + "/dir");
        Put(outside + "/dir/keep.txt", "kept");
        Link("../outside/dir", output);
        break;
    // The target is deliberately not created: a save that follows the link would make it, and
    // changes() would show the new file.
    case Planted::DanglingLink: Link("../outside/made-by-the-save" + e, output); break;
    case Planted::LinkLoop:
        // For ".Txt", root/索引文件.Txt leads to outside/loop.Txt and that leads back, so following
        // either one fails with ELOOP.
        Link("../outside/loop" + e, output);
        Link("../root/索引文件" + e, outside + "/loop" + e);
        break;
    case Planted::LinkToPipe:
        if (::mkfifo((outside + "/pipe").c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo: " + std::string(std::strerror(errno)));
        Link("../outside/pipe", output);
        break;
    }
}

PlantedFolder::~PlantedFolder() {
    // This body runs before disk_ is destroyed. On a plain folder the disk's cleanup could not
    // delete a file that is still immutable.
    if (!immutable_.empty()) SetImmutable(immutable_, false);
}

QString PlantedFolder::root() const { return QString::fromStdString(disk_->path("root")); }

QString PlantedFolder::output() const { return QString::fromStdString(outputPath()); }

std::string PlantedFolder::outputPath() const { return disk_->path(outputRel_); }

// Files that a test adds through scratch() must be in place before this call, or changes() reports
// them.
void PlantedFolder::arm() { before_ = SnapshotOf(disk_->root(), {outputRel_}); }

std::string PlantedFolder::changes() const {
    const std::string now = SnapshotOf(disk_->root(), {outputRel_});
    // Without a call to arm(), before_ is empty and the whole area counts as changed.
    if (now == before_) return {};
    return "before:\n" + before_ + "after:\n" + now;
}

std::string PlantedFolder::outputState() const {
    const std::string path = outputPath();
    struct stat st {};
    // lstat() keeps a planted link visible as a link instead of reporting what it leads to.
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) return "link -> " + fs::read_symlink(path, ec).string();
    if (!S_ISREG(st.st_mode)) return "something else";
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, bytes.data(), bytes.size());
    if (fd >= 0) ::close(fd);
    // Cut to what was read, so a short read leaves no zero bytes at the end; a failed open or read
    // gives "file: " with nothing after it.
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return "file: " + bytes;
}
