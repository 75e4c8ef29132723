#pragma once
#include "FileState.h"

#include <string>

// LibreOffice's lock file for the name the office is given. One the export's office made, or
// took over to write the document, goes with a failed export; another office's stays.
class OfficeLock {
public:
    // Notes the lock of `target` as it is before the export.
    void note(const std::string& target);
    // The lock was there before the export and is still there, unchanged: a lock of another
    // office, not one the export's office took over.
    bool heldBeforehand() const;
    // After a failed export: removes the lock when it is the export's, that is new, or changed
    // while the office wrote under the target's name (`documentWritten`). An unchanged one, or
    // one an office that refused to write changed, is not. Async-signal-safe.
    void removeIfTheExports(bool documentWritten) const;

private:
    std::string path_;
    FileState before_;
};
