#pragma once
#include "FileState.h"

#include <string>

// What was under the target's name before the export, kept aside until the export ends. The
// office writes the document under its final name from the first save on and fills it
// afterwards, so a previous document is copied aside, to come back if the export fails. A
// link under the name goes aside itself: the office would write into whatever it leads to (a
// file elsewhere, one the user cannot write, a folder, nothing yet), and the document takes
// the name's place instead, as a rename would.
class PreviousDocument {
public:
    // Notes the name as it is and sets aside what is under it. False with `error` when that
    // cannot be done; nothing has been touched then.
    bool setAside(const std::string& target, std::string& error);
    // The export failed: the name as it was, over whatever the office began there, or nothing
    // when there was nothing. Returns whether the name changed since setAside(). May run
    // twice. Async-signal-safe.
    bool putBack() const;
    // The export succeeded: what was set aside goes.
    void discard();

private:
    std::string target_;  // the name the office writes the document under
    std::string aside_;   // the previous document's copy, or the link that held the name
    FileState before_;
    bool haveCopy_ = false;
    bool linkAside_ = false;
};
