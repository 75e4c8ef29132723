#pragma once
#include "AttributeKind.h"
#include "SysCalls.h"

#include <cstdint>
#include <linux/stat.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>

// What the file system keeps beside the Posix bits, decided once per device.
enum class FsKind : std::uint8_t {
    Generic,  // user extended attributes may hold the freedesktop marks or Samba's word
    NoXattr,  // no extended attributes at all (proc, sysfs, ...)
    Ntfs,     // system.ntfs_attrib_be
    Cifs,     // user.cifs.dosattrib
    Fat,      // FAT_IOCTL_GET_ATTRIBUTES
};

// The open folder whose entries are being judged.
struct FolderContext {
    int fd = -1;
    FsKind fsKind = FsKind::Generic;
    std::unordered_set<std::string> hiddenNames;  // from the folder's ".hidden" file
    // How many entries were asked whether they have extended attributes, and how many had.
    mutable std::uint32_t xattrProbed = 0;
    mutable std::uint32_t xattrFound = 0;
};

// The result of one statx on an entry, following links.
struct EntryStat {
    int error = 0;        // 0, or -errno of the statx that followed the link
    bool isLink = false;  // the entry itself is a symbolic link
    struct statx stx {};
};

// What the folder listing already says about an entry being a link.
enum class LinkHint { Unknown, Link, NotLink };

// The one look-up of an entry: statx following links; when that fails, a second look without
// following tells a link whose target is missing or loops from a name that is not there. The
// listing's hint spares that second look when it already settles the question.
EntryStat StatEntry(SysCalls& sys, int dirfd, const char* name, LinkHint hint);
// The same into `st`, which a loop over a folder's entries keeps (the statx record is large).
void StatEntry(SysCalls& sys, int dirfd, const char* name, LinkHint hint, EntryStat& st);

// Derives the attribute kinds of folder entries from statx, the names, ".hidden", the
// freedesktop extended attributes and the DOS word where one is kept. It asks for extended
// attributes only when their answer can still change the verdict or the description.
class AttributeReader {
public:
    explicit AttributeReader(SysCalls& sys) : sys_(sys) {}

    // The file-system kind of the device holding `folderFd` (cached by device id).
    FsKind fsKindOf(int folderFd, dev_t device);
    // Reads the folder's ".hidden" file into `ctx.hiddenNames`.
    void loadHiddenNames(FolderContext& ctx);

    // Kinds of `name` in the open folder. `allowed` is the set the verdict will be made
    // against (Directory included for folders); `wantDescription` says whether the full set
    // matters even once refused. The stat must have succeeded or failed for a link.
    AttributeSet kindsOf(const FolderContext& ctx, const char* name, const EntryStat& st, AttributeSet allowed,
                         bool wantDescription);

    SysCalls& sys() { return sys_; }

private:
    std::optional<std::uint32_t> dosWord(const FolderContext& ctx, const char* name, bool* robotsNoIndex,
                                         bool* robotsNoBackup, bool wantRobots);
    SysCalls& sys_;
    std::mutex mutex_;
    std::unordered_map<dev_t, FsKind> devices_;
};
