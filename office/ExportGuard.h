#pragma once
#include <string>

// What a failed export leaves behind: the target's folder as it was. The office writes the
// document under its final name from the first save on and fills it afterwards, in place, so
// a failure half-way would leave a half document there and the office's lock beside it. On
// any failure the guard puts the previous file of that name back (a copy is kept aside while
// the export runs) or removes the half document when there was none, and removes the lock the
// export's office left. When the helper is killed outright, a watcher process takes the
// office the helper started down and does the same.
namespace export_guard {

// Notes the target and its lock file as they are and copies a previous document aside.
// False with `error` when that copy cannot be made; nothing has been touched then.
bool prepare(const std::string& target, std::string& error);
// Starts the watcher. Call once, before any thread is started.
void watch();
// The export failed: the target and its lock as they were. Async-signal-safe.
void restore();
// The export succeeded: the copy of the previous document goes.
void keep();
// The lock file of the target was there before the export and is still there, unchanged: a
// lock of another office, not one the export's office took over.
bool lockedBeforehand();
// The helper ends by itself, having restored or kept: the watcher leaves. Async-signal-safe.
void release();

}  // namespace export_guard
