#pragma once
#include <string>

// What a failed export leaves behind: the target's folder as it was. The office writes the
// document under its final name from the first save on and fills it afterwards, so a failure
// half-way would leave a half document there, the office's lock beside it and, when the office
// dies in the middle of a save, the temporary file it was saving into. On any failure the
// guard puts the previous file of that name back (a copy is kept aside while the export runs)
// or removes the half document when there was none, and removes the lock and the temporary
// files the export's office left. A link under the name is never written through: it goes
// aside for the export, so that the document takes its place as a rename would, and comes
// back on failure. When the helper is killed outright, a watcher process takes the office the
// helper started down and does the same.
namespace export_guard {

// Notes the target, its lock file and the office temporary files beside it as they are, and
// copies a previous document aside (a link is moved aside). False with `error` when that
// cannot be done; nothing has been touched then.
bool prepare(const std::string& target, std::string& error);
// Starts the watcher. Call once, before any thread is started.
void watch();
// The export failed: the target, its lock and its folder's office temporary files as they
// were. Async-signal-safe.
void restore();
// The export succeeded: the copy of the previous document, or the link the document
// replaced, goes.
void keep();
// The lock file of the target was there before the export and is still there, unchanged: a
// lock of another office, not one the export's office took over.
bool lockedBeforehand();
// The helper ends by itself, having restored or kept: the watcher leaves. Async-signal-safe.
void release();

}  // namespace export_guard
