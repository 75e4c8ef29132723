#include "PreviousDocument.h"
#include "FileCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

bool PreviousDocument::setAside(const std::string& target, std::string& error) {
    target_ = target;
    aside_ = target.substr(0, target.rfind('/') + 1) + ".~vellomar-" + std::to_string(getpid()) + ".Doc";
    before_ = FileState::of(target_.c_str());
    struct stat st;
    if (lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link left aside by a helper and watcher both killed goes first.
        if ((unlink(aside_.c_str()) != 0 && errno != ENOENT) || rename(target_.c_str(), aside_.c_str()) != 0) {
            error = "cannot move the link " + target + " aside: " + std::strerror(errno);
            return false;
        }
        linkAside_ = true;
    } else if (before_.regular) {
        if (!copyFile(target_.c_str(), aside_.c_str(), error)) {
            error = "cannot keep a copy of " + target + " while the new one is written: " + error;
            return false;
        }
        haveCopy_ = true;
    }
    return true;
}

bool PreviousDocument::putBack() const {
    const FileState now = FileState::of(target_.c_str());
    const bool written = !now.sameAs(before_);
    if (linkAside_) {
        // The link takes its name back, over the document the office may have begun there.
        // Once back, its rename is a no-op failure.
        rename(aside_.c_str(), target_.c_str());
    } else if (written) {
        if (haveCopy_)
            rename(aside_.c_str(), target_.c_str());
        else if (now.regular)
            unlink(target_.c_str());
    }
    if (haveCopy_) unlink(aside_.c_str());
    return written;
}

void PreviousDocument::discard() {
    if (haveCopy_ || linkAside_) unlink(aside_.c_str());
    haveCopy_ = false;
    linkAside_ = false;
}
