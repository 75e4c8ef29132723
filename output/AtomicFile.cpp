#include "AtomicFile.h"
#include "UniqueFd.h"
#include "AppError.h"
#include "SystemErrorText.h"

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

QString FullPath(const QString& path) {
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

[[noreturn]] void FailCreating(const QString& path, int err) {
    throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(FullPath(path), SystemErrorText(err)));
}

[[noreturn]] void FailWriting(const QString& path, int err) {
    throw AppError(QStringLiteral("Cannot write file \"%1\". %2").arg(FullPath(path), SystemErrorText(err)));
}

// The folder that holds the target and the target's name in it. Every later step names the
// entry relative to this descriptor, so they all act in one folder even if a part of the path
// before it is swapped meanwhile. O_PATH: a folder the user may write and search but not list
// is still a place to save in.
struct Place {
    UniqueFd folder;
    std::string name;
};

void OpenPlace(const QString& path, Place& place) {
    if (path.isEmpty()) FailCreating(path, ENOENT);
    const QByteArray full = QFile::encodeName(FullPath(path));
    const qsizetype slash = full.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArrayLiteral("/") : full.left(slash);
    place.name = full.mid(slash + 1).toStdString();
    if (place.name.empty()) FailCreating(path, EISDIR);  // "out/": the name is the folder itself
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailCreating(path, errno);
    place.folder.reset(fd);
}

// The new text under a name of its own beside the target, with O_EXCL so that nothing already
// there (a link put in its way, say) is opened. Removed again unless it took the target's name.
class TemporaryFile {
public:
    // `mode` only reaches a new file through the umask, as any new file's does.
    TemporaryFile(const Place& place, mode_t mode) : place_(place) {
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

    bool created() const { return !name_.empty(); }
    int error() const { return error_; }
    int fd() const { return fd_.get(); }
    int close() { return fd_.close(); }

    // Gives the file the target's name, whatever held it: a file, a link or nothing. The rename
    // replaces the entry itself, so a link's target is never touched.
    int commit() {
        if (::renameat(place_.folder.get(), name_.c_str(), place_.folder.get(), place_.name.c_str()) != 0) return errno;
        name_.clear();
        return 0;
    }

private:
    // The target's name and a random suffix, as a crash may leave it for the user to find; a
    // shorter name where that would be too long for the folder.
    static std::string NameBeside(const std::string& target) {
        static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string suffix = ".";
        for (int i = 0; i < 6; ++i) suffix += Letters[QRandomGenerator::global()->bounded(62)];
        return target.size() + suffix.size() <= NameMax ? target + suffix : ".vellomar" + suffix;
    }

    const Place& place_;
    UniqueFd fd_;
    std::string name_;
    int error_ = 0;
};

// Writes straight to the descriptor so that a failure reports the system's own reason.
void WriteChunk(int fd, const QString& path, const QByteArray& bytes) {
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
void WriteInPlace(const Place& place, const QString& path, int refusal, const QByteArray& bytes) {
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
    QString path;
    Place place;
    std::unique_ptr<TemporaryFile> file;
    int refusal = 0;   // why no file could be made beside the old one (in place only)
    QByteArray whole;  // in place: all the text, written at commit
};

AtomicFile::AtomicFile(const QString& path) : s_(std::make_unique<State>()) {
    s_->path = path;
    Place& place = s_->place;
    OpenPlace(path, place);

    // What holds the name now, the entry itself and not what a link leads to. A link is simply
    // replaced, wherever it leads: the folder being indexed is often someone else's, and a link
    // planted under the output name must not make the save write into a file elsewhere. A
    // folder, pipe, socket or device is refused: a file would take the place of something that
    // is no index, and a pipe would make the save wait for a reader.
    struct stat held {};
    bool exists = ::fstatat(place.folder.get(), place.name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) FailCreating(path, errno);
    if (exists && S_ISDIR(held.st_mode)) FailCreating(path, EISDIR);
    if (exists && !S_ISREG(held.st_mode) && !S_ISLNK(held.st_mode)) FailCreating(path, EEXIST);
    const bool oldFile = exists && S_ISREG(held.st_mode);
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
    if (oldFile && ::fchmod(s_->file->fd(), held.st_mode & 0777) != 0) FailCreating(path, errno);
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::write(const QByteArray& bytes) {
    if (!s_->file)
        s_->whole.append(bytes);
    else if (!bytes.isEmpty())
        WriteChunk(s_->file->fd(), s_->path, bytes);
}

void AtomicFile::commit() {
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
    if (file.close() != 0 && errno != EINTR) FailWriting(s_->path, errno);
    if (const int err = file.commit()) FailWriting(s_->path, err);
}
