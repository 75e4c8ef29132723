#include "ExportGuard.h"
#include "HelperWatcher.h"
#include "OfficeLock.h"
#include "OfficeTempFiles.h"
#include "PreviousDocument.h"

namespace export_guard {
namespace {

// Everything restore() and release() reach, in one place. They run in the helper's signal
// handlers, which may interrupt it anywhere (inside malloc too), and in the watcher, a forked
// copy of the helper: so all of it is filled in by prepare() and watch() before any handler is
// installed or the watcher forked, and only read afterwards (keep() runs on the main thread
// once the export is done). What they call of it only makes system calls on storage already
// in place: the paths are strings made beforehand, the office's temporary files are noted in
// a fixed array, and nothing allocates.
struct GuardState {
    bool prepared = false;
    PreviousDocument document;
    OfficeLock lock;
    OfficeTempFiles temps;
    HelperWatcher watcher;
};
GuardState g_state;

void onHelperKilled() { restore(); }

}  // namespace

bool prepare(const std::string& target, std::string& error) {
    const auto slash = target.rfind('/');
    g_state.lock.note(target);
    if (!g_state.document.setAside(target, error)) return false;
    g_state.temps.noteExisting(slash == 0 ? std::string("/") : target.substr(0, slash));
    g_state.prepared = true;
    return true;
}

void watch() {
    if (g_state.prepared) g_state.watcher.start(onHelperKilled);
}

void restore() {
    if (!g_state.prepared) return;
    const bool written = g_state.document.putBack();
    g_state.lock.removeIfTheExports(written);
    g_state.temps.removeNew();
}

void keep() { g_state.document.discard(); }

bool lockedBeforehand() { return g_state.lock.heldBeforehand(); }

void release() { g_state.watcher.release(); }

}  // namespace export_guard
