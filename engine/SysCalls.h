#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct statx;

// One directory entry as the kernel returns it: where its raw name bytes are in the listing's
// name pool (each name ends in a NUL there) and the type hint.
struct RawEntry {
    std::uint32_t nameAt;
    std::uint32_t nameLength;
    unsigned char type;  // DT_* value; DT_UNKNOWN when the file system gives none
    const char* name(const std::vector<char>& pool) const { return pool.data() + nameAt; }
};

// The system calls the engine makes, behind an interface so that tests can add DOS words and
// file flags that this machine's file systems cannot produce. Every call answers like the
// kernel: a value >= 0, or -errno. Names are relative to an open folder `dirfd`.
class SysCalls {
public:
    virtual ~SysCalls() = default;

    virtual int openFolder(const char* path);
    virtual void closeFd(int fd);
    // Reads all entries but "." and "..", in the file system's order; their names go to `names`
    // (one pool for the folder rather than a string each).
    virtual int readEntries(int dirfd, std::vector<RawEntry>& out, std::vector<char>& names);
    // statx following links (or not), with AT_STATX_DONT_SYNC.
    virtual int statxAt(int dirfd, const char* name, bool follow, struct statx* out);
    // Extended attributes of the entry, following links.
    virtual long getXattrAt(int dirfd, const char* name, const char* attr, void* value, std::size_t size);
    virtual long listXattrAt(int dirfd, const char* name, char* list, std::size_t size);
    // statfs magic of the file system holding the open folder.
    virtual long fsMagic(int dirfd);
    // FAT/exFAT attribute byte through FAT_IOCTL_GET_ATTRIBUTES.
    virtual int fatAttributes(int dirfd, const char* name, std::uint32_t* out);
    // 1 when the file has a hole before `size`, 0 when not, -errno on failure.
    virtual int hasHole(int dirfd, const char* name, std::uint64_t size);
    // Reads at most `limit` bytes of a small regular file (used for ".hidden").
    virtual int readSmallFile(int dirfd, const char* name, std::string& out, std::size_t limit);

    static SysCalls& real();
};
