#include "AtomicFile.h"
#include "AppError.h"
#include "SaveStopped.h"
#include "ShownPath.h"
#include "SystemErrorText.h"
#include "UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// The longest name one folder entry may have (NAME_MAX on every Linux file system).
constexpr std::size_t NameMax = 255;

QByteArray FullPath(const QByteArray& path) {
    if (path.startsWith('/')) return path;
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

[[noreturn]] void FailCreating(const QByteArray& path, int err) {
    throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownPath(FullPath(path)), SystemErrorText(err)));
}

[[noreturn]] void FailWriting(const QByteArray& path, int err) {
    throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownPath(FullPath(path)), SystemErrorText(err)));
}

bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISBLK(mode); }

// The folder that holds the target and the target's name in it. Every later step names the
// entry relative to this descriptor, so they all act in one folder even if a part of the path
// before it is swapped meanwhile. O_PATH: a folder the user may write and search but not list
// is still a place to save in.
struct Place {
    UniqueFd folder;
    std::string name;
};

void OpenPlace(const QByteArray& path, Place& place) {
    if (path.isEmpty()) FailCreating(path, ENOENT);
    const QByteArray full = FullPath(path);
    const qsizetype slash = full.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArrayLiteral("/") : full.left(slash);
    place.name = full.mid(slash + 1).toStdString();
    if (place.name.empty()) FailCreating(path, EISDIR);  // "out/": the name is the folder itself
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailCreating(path, errno);
    place.folder.reset(fd);
}

// The target's name and a random suffix; a shorter name where that would be too long for the
// folder.
std::string NameBeside(const std::string& target) {
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".";
    for (int i = 0; i < 6; ++i) suffix += Letters[QRandomGenerator::global()->bounded(62)];
    return target.size() + suffix.size() <= NameMax ? target + suffix : ".vellomar" + suffix;
}

// The new text, in an unnamed file of the target's folder where the file system has them,
// else under a name of its own beside the target made with O_EXCL, so that nothing already
// there (a link put in its way, say) is opened. Removed again unless it took the target's name.
class TemporaryFile {
public:
    // `mode` only reaches a new file through the umask, as any new file's does.
    TemporaryFile(const Place& place, mode_t mode) : place_(place) {
        // Linking an unnamed file in goes through /proc/self/fd where AT_EMPTY_PATH is not
        // allowed (it needs a capability); without /proc it could not be named at all.
        if (::access("/proc/self/fd", X_OK) == 0) {
            const int fd = ::openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (fd >= 0) {
                fd_.reset(fd);
                unnamed_ = true;
                return;
            }
            error_ = errno;
            // Refusals of the folder itself are the same for a named file: no second try.
            if (error_ != EOPNOTSUPP && error_ != EISDIR && error_ != EINVAL) return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = NameBeside(place.name);
            const int fd =
                ::openat(place.folder.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                fd_.reset(fd);
                return;
            }
            error_ = errno;
            if (error_ != EEXIST) break;
        }
        name_.clear();
    }
    ~TemporaryFile() {
        if (!name_.empty()) ::unlinkat(place_.folder.get(), name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const { return fd_.valid(); }
    int error() const { return error_; }
    int fd() const { return fd_.get(); }

    // Gives the file the target's name, whatever held it: a file, a link or nothing. The rename
    // replaces the entry itself, so a link's target is never touched. An unnamed file is linked
    // straight under the name when nothing holds it; else under a fresh name beside it first.
    int commit(bool nameWasFree) {
        if (unnamed_) {
            if (nameWasFree) {
                const int err = link(place_.name);
                if (err != EEXIST) return err;
            }
            for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
                const std::string name = NameBeside(place_.name);
                const int err = link(name);
                if (err == 0)
                    name_ = name;
                else if (err != EEXIST)
                    return err;
            }
            if (name_.empty()) return EEXIST;
        }
        if (fd_.close() != 0 && errno != EINTR) return errno;
        if (::renameat(place_.folder.get(), name_.c_str(), place_.folder.get(), place_.name.c_str()) != 0) return errno;
        name_.clear();
        return 0;
    }

private:
    int link(const std::string& name) {
        if (::linkat(fd_.get(), "", place_.folder.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != EPERM && errno != ENOENT) return errno;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        if (::linkat(AT_FDCWD, self.c_str(), place_.folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        return errno;
    }

    const Place& place_;
    UniqueFd fd_;
    bool unnamed_ = false;
    std::string name_;  // the file's name in the folder, while it has one of its own
    int error_ = 0;
};

// Writes straight to the descriptor so that a failure reports the system's own reason.
void WriteChunk(int fd, const QByteArray& path, const QByteArray& bytes) {
    const char* p = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailWriting(path, n < 0 ? errno : ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Start writing back what is there while the next chunk is converted, so the final
    // flush has little left to wait for. Only a hint: its failure changes nothing.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Overwriting in place cannot be atomic, so the whole text is made first and its room on the
// disk is taken before the old text is touched: a full disk or a file-size limit then fails
// with the old file as it was. Only the regular file under the name itself is opened: a link
// or anything but a file swapped in since the name was looked at is refused, never written
// through or waited on.
void WriteInPlace(const Place& place, const QByteArray& path, int refusal, const QByteArray& bytes) {
    const int opened =
        ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A link now under the name: the folder's own refusal is what stops the save.
    if (opened < 0) FailCreating(path, errno == ELOOP ? refusal : errno);
    UniqueFd file(opened);
    const int fd = file.get();
    auto fail = [&](int err) { FailWriting(path, err); };
    struct stat old {};
    if (::fstat(fd, &old) != 0) fail(errno);
    if (!S_ISREG(old.st_mode)) FailCreating(path, EEXIST);
    const off_t size = static_cast<off_t>(bytes.size());
    rlimit cap{};
    if (::getrlimit(RLIMIT_FSIZE, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > cap.rlim_cur)
        fail(EFBIG);
    if (size > 0) {
        int rc;
        while ((rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            const int err = errno;
            (void)::ftruncate(fd, old.st_size);  // gives back what was taken past the old end
            fail(err);
        }
        // A file system that cannot reserve room: at least the free space must cover the growth.
        struct statvfs disk {};
        const off_t growth = size - static_cast<off_t>(old.st_blocks) * 512;
        if (rc != 0 && growth > 0 && ::fstatvfs(fd, &disk) == 0 &&
            static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < static_cast<unsigned long long>(growth))
            fail(ENOSPC);
    }
    const char* p = bytes.constData();
    off_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, static_cast<std::size_t>(size - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (::ftruncate(fd, size) != 0) fail(errno);
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) fail(errno);
    }
    if (file.close() != 0 && errno != EINTR) fail(errno);
}
}  // namespace

struct AtomicFile::State {
    QByteArray path;
    Options options;
    Place place;
    std::unique_ptr<TemporaryFile> file;
    UniqueFd stream;   // a device, pipe or socket the user named, written to as it is
    int refusal = 0;   // why no file could be made beside the old one (in place only)
    QByteArray whole;  // in place: all the text, written at commit
    bool nameWasFree = false;
    std::vector<FileId> own;

    void stopIfAsked() const {
        if (options.stop && options.stop->load(std::memory_order_relaxed)) throw SaveStopped();
    }
};

AtomicFile::AtomicFile(const QString& path) : AtomicFile(QFile::encodeName(path), Options{}) {}

AtomicFile::AtomicFile(const QByteArray& path, Options options) : s_(std::make_unique<State>()) {
    s_->path = path;
    s_->options = options;
    Place& place = s_->place;
    OpenPlace(path, place);

    // What holds the name now, the entry itself and not what a link leads to. A link is simply
    // replaced, wherever it leads: the folder being indexed is often someone else's, and a link
    // planted under the output name must not make the save write into a file elsewhere. A
    // folder is refused, and so, for the window, are a pipe, socket or device: a file would
    // take the place of something that is no index, and a pipe would make the save wait.
    struct stat held {};
    bool exists = ::fstatat(place.folder.get(), place.name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) FailCreating(path, errno);
    if (exists && S_ISDIR(held.st_mode)) FailCreating(path, EISDIR);
    if (exists && options.streams == Streams::WrittenTo && openStream(held)) return;
    if (exists && !S_ISREG(held.st_mode) && !S_ISLNK(held.st_mode)) FailCreating(path, EEXIST);
    const bool oldFile = exists && S_ISREG(held.st_mode);
    s_->nameWasFree = !exists;
    if (oldFile) s_->own.push_back({held.st_dev, held.st_ino});
    // An old file the user may not write is kept, though the folder would let it be replaced.
    if (oldFile && ::faccessat(place.folder.get(), place.name.c_str(), W_OK, 0) != 0) FailCreating(path, errno);

    // An old file's permissions pass to the new one, which is made private until then.
    s_->file = std::make_unique<TemporaryFile>(place, oldFile ? 0600 : 0666);
    if (!s_->file->created()) {
        // A folder that refuses new files to this user while the old file may be written: the
        // file is written in place, as the user's rights allow.
        if (s_->file->error() != EACCES || !oldFile) FailCreating(path, s_->file->error());
        s_->refusal = s_->file->error();
        s_->file.reset();
        return;
    }
    struct stat made {};
    if (::fstat(s_->file->fd(), &made) == 0) s_->own.push_back({made.st_dev, made.st_ino});
    if (oldFile && ::fchmod(s_->file->fd(), held.st_mode & 0777) != 0) FailCreating(path, errno);
}

// A device, pipe or socket under the name, or a link to one that is the user's own or the
// system's, is written to. A link someone else planted under the output name is replaced like
// any old file, never written through. Returns false when the name holds none of these.
bool AtomicFile::openStream(const struct stat& held) {
    const Place& place = s_->place;
    bool stream = IsStream(held.st_mode);
    if (!stream && S_ISLNK(held.st_mode) && (held.st_uid == ::geteuid() || held.st_uid == 0)) {
        struct stat target {};
        stream = ::fstatat(place.folder.get(), place.name.c_str(), &target, 0) == 0 && IsStream(target.st_mode);
    }
    if (!stream) return false;
    // Not through the O_PATH folder, which only names: the device itself is opened.
    const int fd = ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailCreating(s_->path, errno);
    s_->stream.reset(fd);
    return true;
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::CheckFolder(const QByteArray& path) {
    Place place;
    OpenPlace(path, place);
}

void AtomicFile::write(const QByteArray& bytes) {
    s_->stopIfAsked();
    if (s_->stream.valid())
        WriteChunk(s_->stream.get(), s_->path, bytes);
    else if (!s_->file)
        s_->whole.append(bytes);
    else if (!bytes.isEmpty())
        WriteChunk(s_->file->fd(), s_->path, bytes);
}

void AtomicFile::commit() {
    s_->stopIfAsked();
    if (s_->stream.valid()) {
        if (s_->stream.close() != 0 && errno != EINTR) FailWriting(s_->path, errno);
        return;
    }
    if (!s_->file) {
        WriteInPlace(s_->place, s_->path, s_->refusal, s_->whole);
        return;
    }
    TemporaryFile& file = *s_->file;
    // A full disk or an I/O error may show only when the data reaches the disk; flushing here
    // reports it with its reason.
    while (::fdatasync(file.fd()) != 0) {
        if (errno != EINTR) FailWriting(s_->path, errno);
    }
    // The flush may take seconds: a stop asked meanwhile still keeps the old file.
    s_->stopIfAsked();
    if (const int err = file.commit(s_->nameWasFree)) FailWriting(s_->path, err);
}

std::vector<AtomicFile::FileId> AtomicFile::ownFiles() const { return s_->own; }
