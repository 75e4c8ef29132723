/*
 * Keeps the lock file's state from before the export and compares fresh looks with it; note() must
 * run first, as it sets the path and that state.
 */
#include "OfficeLock.h"
#include "OfficeProtocol.h"

#include <unistd.h>

void OfficeLock::note(const std::string& target) {
    path_ = office_protocol::LockFileOf(target);
    before_ = FileState::of(path_.c_str());
}

bool OfficeLock::heldBeforehand() const { return before_.exists && FileState::of(path_.c_str()).sameAs(before_); }

void OfficeLock::removeIfTheExports(bool documentWritten) const {
    const FileState now = FileState::of(path_.c_str());
    if (now.exists && !now.sameAs(before_) && (!before_.exists || documentWritten)) unlink(path_.c_str());
}
