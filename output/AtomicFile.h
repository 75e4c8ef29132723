#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// A file written apart from its target and given the target's name only once every byte is
// written and flushed, as a rename does: whatever the name held, a file or a link (to a file,
// a folder, or nothing), is replaced, and what a link led to is never touched. A folder,
// pipe, socket or device under the name, and an old file the user may not write, count as a
// file that cannot be created. Where the folder refuses new files but the old file may be
// written, the text is kept in memory and written over that file in place at commit(). A
// file not committed (an error, a stop) is removed and the old one stays as it was.
//
// The text is written into an unnamed file in the target's folder (O_TMPFILE), which is given
// a name only at commit(): a run that is killed leaves nothing behind. Where the file system
// has no unnamed files, a file named after the target with a dot and six random characters
// ("o.jsonl.Ab3xYz") is used instead; that one is what a killed run may leave.
//
// Failures throw AppError: "Cannot create file "<path>". <reason>" when the file cannot be
// created, "Cannot write file "<path>". <reason>" when writing it fails.
class AtomicFile {
public:
    // What a device, pipe or socket under the name means.
    enum class Streams {
        Refused,    // the window's saves: it is no index file
        WrittenTo,  // a name the user typed on a command line ("-o /dev/null"): written to as it is
    };
    struct Options {
        Streams streams = Streams::Refused;
        // Set from any thread: the next write, or commit() before the name is taken, throws
        // SaveStopped and leaves the old file.
        const std::atomic<bool>* stop = nullptr;
    };

    explicit AtomicFile(const QString& path);
    // `path` as the exact bytes given to the system.
    AtomicFile(const QByteArray& path, Options options);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws what the constructor would when the folder of `path` cannot be opened, for a
    // caller that has the file made by someone else but wants a bad name told early.
    static void CheckFolder(const QByteArray& path);

    // Appends `bytes`; callers gather a few megabytes for each call.
    void write(const QByteArray& bytes);
    void commit();

    // The files this save is made of: the new file and the old one under the name, as device
    // and inode, so that a walk over the folder can leave them out.
    struct FileId {
        dev_t dev;
        ino_t ino;
    };
    std::vector<FileId> ownFiles() const;

private:
    bool openStream(const struct stat& held);
    struct State;
    std::unique_ptr<State> s_;
};
