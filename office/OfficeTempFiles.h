#pragma once
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// LibreOffice saves into a temporary file "lu<pid><token>.tmp" beside the document and renames
// it over the document at the end; an office killed before the rename leaves it there. The
// ones that were there before the export are noted and never touched; the ones the export's
// office left go with a failed export.
class OfficeTempFiles {
public:
    // Notes the temporary files in `folder` as they are before the export.
    void noteExisting(const std::string& folder);
    // The temporary files the export's office made: new since noteExisting(), regular files
    // of this user. A link or a folder under such a name, or another user's file, is not the
    // office's. Async-signal-safe: no allocation, the notes are in fixed storage.
    void removeNew() const;

private:
    struct FileId {
        dev_t dev;
        ino_t ino;
    };
    static constexpr int MaxNoted = 1024;

    bool notedBefore(dev_t dev, ino_t ino) const;
    // Calls `visit(folder, name, st)` for each entry of the folder whose name is that of an
    // office temporary file, with its own lstat. Stack buffer and system calls only. False
    // when the folder cannot be read.
    template <typename Visit>
    bool forEach(Visit visit) const;

    std::string folder_;
    FileId noted_[MaxNoted];
    int count_ = 0;
    // More were there than noted: an unnoted one counts as the export's only when it is
    // younger than the export.
    bool overflow_ = false;
    timespec notedAt_{};
};
