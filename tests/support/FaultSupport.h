#pragma once
// Ways to make a disk refuse a save, the process's own resources, and a tree to index, for
// the fault tests.
// Mounting needs root (CI and the development machines run the tests as root); where it is
// not permitted the callers fall back to a file-size limit or the immutable flag, or skip.
#include <QString>
#include <sys/resource.h>
#include <string>
#include <string_view>
#include <vector>

class FixtureTree;

// A small tmpfs mounted on a temporary folder for one test and unmounted after it. The
// first mount moves the process into a mount namespace of its own, so a test that dies
// leaves no mount behind.
class ScratchDisk {
public:
    explicit ScratchDisk(std::size_t bytes);
    ~ScratchDisk();
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    // False when mounting is not permitted here; the folder is then an ordinary one.
    bool mounted() const { return mounted_; }
    const std::string& root() const { return root_; }
    std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

    // Remounts the whole file system read-only or writable again.
    bool setReadOnly(bool readOnly);
    // Fills the file system with a filler file until `leaveBytes` or less are free.
    void fill(std::size_t leaveBytes);

private:
    std::string root_;
    bool mounted_ = false;
};

// Sets or clears the immutable flag (what `chattr +i` does); false where the file system or
// the user's rights do not allow it. Even root cannot create, rename or remove entries in an
// immutable folder.
bool SetImmutable(const std::string& path, bool on);

// Caps the size of files this process may write, for one scope, with SIGXFSZ ignored: a write
// past the cap then fails with EFBIG, as one on a full disk fails with ENOSPC.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes);
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Every entry under `root`, one line each, sorted: a file by its mode and bytes (large ones by
// size and a digest of their data, holes skipped), a link by its target text, a folder by its
// mode, anything else by its kind alone (a pipe is never opened). Entries whose path relative
// to `root` is in `left out` are not listed. Two snapshots that differ show what changed.
std::string SnapshotOf(const std::string& root, const std::vector<std::string>& leftOut = {});

// Fails the process with `what` when it is not over in `seconds`: a save or a dialog that
// waits forever then ends the test with a reason instead of running into the harness's limit.
class HangGuard {
public:
    HangGuard(std::string what, int seconds);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    struct State;
    State* state_;
};

// What this process has open: one "fd -> target" entry per descriptor, sorted.
std::vector<std::string> OpenDescriptors();
// Resident memory in KiB (VmRSS), after giving freed heap pages back to the system.
long ResidentKiB();
// Bytes the allocator has handed out and not had back, over all its heaps (KiB). Unlike the
// resident size it does not move with how freed memory lies in the heaps or which thread's
// heap served a request.
long HeapInUseKiB();

// Fills `tree` with `folders` folders of `filesPerFolder` files each, with names long enough
// that the index lists of a run weigh something.
void FillTree(FixtureTree& tree, int folders, int filesPerFolder);

// A case's name as GoogleTest takes it: the letters and digits of `text`, each word's first
// capitalised ("disk full", ".Txt" -> "DiskFull", "Txt").
std::string CaseName(const std::string& text);
