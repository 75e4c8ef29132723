#pragma once
#include <QByteArray>
#include <QString>

#include <memory>

// A file written beside its target and given the target's name only once every byte is
// written and flushed, as a rename does: whatever the name held, a file or a link (to a file,
// a folder, or nothing), is replaced, and what a link led to is never touched. A folder,
// pipe, socket or device under the name, and an old file the user may not write, count as a
// file that cannot be created. Where the folder refuses new files but the old file may be
// written, the text is kept in memory and written over that file in place at commit(). A
// file not committed (an error, a stop) is removed and the old one stays as it was.
// Failures throw AppError: "Cannot create file "<path>". <reason>" when the file cannot be
// created, "Cannot write file "<path>". <reason>" when writing it fails.
class AtomicFile {
public:
    explicit AtomicFile(const QString& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends `bytes`; callers gather a few megabytes for each call.
    void write(const QByteArray& bytes);
    void commit();

private:
    struct State;
    std::unique_ptr<State> s_;
};
