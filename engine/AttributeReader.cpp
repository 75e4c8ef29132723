/*
 * Works out which attribute kinds a folder entry has from its statx record, its name, the folder's
 * ".hidden" list and whatever attribute word or marks the file system keeps. A caller fills a
 * FolderContext through fsKindOf and loadHiddenNames, stats each entry with StatEntry, then passes
 * both to kindsOf. The cheap evidence comes first there; dosWord and the hole test run only while
 * their answer can still matter. The device cache is shared under a mutex, while the probe
 * counters in the context are changed without a lock, so one context belongs to one thread at a
 * time.
 */
#include "AttributeReader.h"
#include "DosAttributes.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace {

using K = AttributeKind;

constexpr long MagicNtfs3 = 0x5346544e;
// Shared by FUSE file systems of every sort, so this number alone does not prove NTFS and fsKindOf
// has to probe further.
constexpr long MagicFuse = 0x65735546;
constexpr long MagicCifs = 0xFF534D42;
constexpr long MagicSmb2 = 0xFE534D42;
constexpr long MagicMsdos = 0x4d44;
constexpr long MagicExfat = 0x2011BAB0;
constexpr long NoXattrMagics[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0xcafe4a11,  // bpf
    0x6165676C,  // pstore
    0x62656570,  // configfs
};

constexpr const char* XattrNoIndex = "user.xdg.robots.index";
constexpr const char* XattrNoBackup = "user.xdg.robots.backup";
constexpr const char* XattrSamba = "user.DOSATTRIB";
constexpr const char* XattrNtfs = "system.ntfs_attrib_be";
constexpr const char* XattrCifs = "user.cifs.dosattrib";

constexpr std::uint32_t DosNormal = 0x80;
constexpr std::uint32_t DosDirectory = 0x10;

// The mask tells whether the file system reports the flag at all; an unreported flag counts as not
// set.
bool statxFlag(const struct statx& x, std::uint64_t flag) {
    return (x.stx_attributes_mask & flag) && (x.stx_attributes & flag);
}

// Reads a small attribute value; empty optional when absent or unreadable.
std::optional<std::string> readXattr(SysCalls& sys, int fd, const char* name, const char* attr) {
    char buf[256];
    long n = sys.getXattrAt(fd, name, attr, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// An absent mark is not "false", so it changes nothing. Trailing NULs, newlines and blanks are
// dropped before the case-sensitive comparison: "false\n" counts, "False" does not.
bool isFalse(const std::optional<std::string>& v) {
    if (!v) return false;
    std::string_view s(*v);
    while (!s.empty() && (s.back() == '\0' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return s == "false";
}

// The verdict the index will make: every kind allowed.
bool admits(AttributeSet kinds, AttributeSet allowed) { return kinds.isSubsetOf(allowed); }

}  // namespace

// isLink is set only when following the link failed; a link that resolves keeps it false and is
// judged by its target. Check error before reading stx, since a reused record may still hold an
// earlier entry's data.
void StatEntry(SysCalls& sys, int dirfd, const char* name, LinkHint hint, EntryStat& st) {
    st.isLink = false;
    st.error = sys.statxAt(dirfd, name, true, &st.stx);
    if (st.error != 0 && hint != LinkHint::NotLink) {
        struct statx own;
        st.isLink = hint == LinkHint::Link || (sys.statxAt(dirfd, name, false, &own) == 0 && S_ISLNK(own.stx_mode));
    }
}

EntryStat StatEntry(SysCalls& sys, int dirfd, const char* name, LinkHint hint) {
    EntryStat st;
    StatEntry(sys, dirfd, name, hint, st);
    return st;
}

// The lock is not held while the file system is probed, so two threads may probe the same device
// at once. Both then reach emplace, which keeps the first entry.
FsKind AttributeReader::fsKindOf(int folderFd, dev_t device) {
    {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(device);
        if (it != devices_.end()) return it->second;
    }
    FsKind kind = FsKind::Generic;
    long magic = sys_.fsMagic(folderFd);
    if (magic == MagicNtfs3) {
        kind = FsKind::Ntfs;
    } else if (magic == MagicFuse) {
        char buf[8];
        // Only success matters here, not the value: a folder that answers for this attribute makes
        // the whole device Ntfs, and any failure leaves it Generic.
        if (sys_.getXattrAt(folderFd, ".", XattrNtfs, buf, sizeof buf) >= 0) kind = FsKind::Ntfs;
    } else if (magic == MagicCifs || magic == MagicSmb2) {
        kind = FsKind::Cifs;
    } else if (magic == MagicMsdos || magic == MagicExfat) {
        kind = FsKind::Fat;
    } else {
        for (long m : NoXattrMagics)
            if (magic == m) kind = FsKind::NoXattr;
    }
    std::lock_guard lock(mutex_);
    devices_.emplace(device, kind);
    return kind;
}

void AttributeReader::loadHiddenNames(FolderContext& ctx) {
    std::string text;
    if (sys_.readSmallFile(ctx.fd, ".hidden", text, 1 << 20) < 0) return;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are skipped, so "a\r\n\nb" yields the names "a" and "b", the last one
        // needing no newline.
        if (!line.empty()) ctx.hiddenNames.emplace(line);
        start = end + 1;
    }
}

// Returns the attribute word, or nullopt when none is kept or it cannot be read. The two flags are
// written only on Generic file systems and only for marks found in the listing, so the caller must
// initialise them; they can be set even when the result is nullopt.
std::optional<std::uint32_t> AttributeReader::dosWord(const FolderContext& ctx, const char* name, bool* noIndex,
                                                      bool* noBackup, bool wantRobots) {
    switch (ctx.fsKind) {
    case FsKind::NoXattr: return std::nullopt;
    case FsKind::Ntfs: {
        auto v = readXattr(sys_, ctx.fd, name, XattrNtfs);
        return v ? dos::ParseNtfsAttribBe(*v) : std::nullopt;
    }
    case FsKind::Cifs: {
        auto v = readXattr(sys_, ctx.fd, name, XattrCifs);
        return v ? dos::ParseCifsDosAttrib(*v) : std::nullopt;
    }
    case FsKind::Fat: {
        std::uint32_t attr = 0;
        if (sys_.fatAttributes(ctx.fd, name, &attr) == 0) return attr;
        return std::nullopt;
    }
    case FsKind::Generic: break;
    }
    // One listing tells which of the interesting attributes exist. Most files have none, and
    // asking for the listing's size alone spares the kernel a buffer and a copy per file; in a
    // folder where most files have some (a system that labels every file), the listing is read
    // at once.
    if (ctx.xattrFound < 4 || ctx.xattrFound * 2 < ctx.xattrProbed) {
        // With 4 found out of 9 probed, 8 < 9 still asks for the size first; with 4 out of 8 the
        // listing is read directly. From then on neither counter moves, so the folder stays in
        // that mode.
        ++ctx.xattrProbed;
        if (sys_.listXattrAt(ctx.fd, name, nullptr, 0) <= 0) return std::nullopt;
        ++ctx.xattrFound;
    }
    char stackBuf[1024];
    std::string heapBuf;
    char* list = stackBuf;
    long n = sys_.listXattrAt(ctx.fd, name, stackBuf, sizeof stackBuf);
    // The list did not fit the stack buffer. If it grows again between the size query and the
    // second read, n is negative and the entry counts as having no word.
    if (n == -ERANGE) {
        long need = sys_.listXattrAt(ctx.fd, name, nullptr, 0);
        if (need > 0) {
            heapBuf.resize(static_cast<std::size_t>(need));
            n = sys_.listXattrAt(ctx.fd, name, heapBuf.data(), heapBuf.size());
            list = heapBuf.data();
        }
    }
    if (n <= 0) return std::nullopt;
    bool hasSamba = false, hasIndex = false, hasBackup = false;
    for (long i = 0; i < n;) {
        const char* item = list + i;
        // Names lie end to end, each closed by a NUL; strnlen keeps the scan inside n even if the
        // last one lacks it.
        std::size_t len = strnlen(item, static_cast<std::size_t>(n - i));
        std::string_view s(item, len);
        if (s == XattrSamba)
            hasSamba = true;
        else if (s == XattrNoIndex)
            hasIndex = true;
        else if (s == XattrNoBackup)
            hasBackup = true;
        i += static_cast<long>(len) + 1;
    }
    if (wantRobots && hasIndex) *noIndex = isFalse(readXattr(sys_, ctx.fd, name, XattrNoIndex));
    if (wantRobots && hasBackup) *noBackup = isFalse(readXattr(sys_, ctx.fd, name, XattrNoBackup));
    if (hasSamba) {
        char buf[512];
        long m = sys_.getXattrAt(ctx.fd, name, XattrSamba, buf, sizeof buf);
        if (m >= 0) return dos::ParseSambaDosAttrib(std::string_view(buf, static_cast<std::size_t>(m)));
    }
    return std::nullopt;
}

AttributeSet AttributeReader::kindsOf(const FolderContext& ctx, const char* name, const EntryStat& st,
                                      AttributeSet allowed, bool wantDescription) {
    // Such an entry passes only if all fifteen kinds are allowed.
    if (st.error != 0) return AttributeSet::all();  // a link that does not resolve
    const struct statx& x = st.stx;
    const unsigned type = x.stx_mode & S_IFMT;
    const bool dir = type == S_IFDIR;
    const bool reg = type == S_IFREG;

    // Kinds that a DOS word or extended attribute can only add to, never take away.
    AttributeSet k;
    // A missing owner write bit counts for non-folders only: a file with mode 0444 is ReadOnly, a
    // folder with mode 0555 is not.
    if (statxFlag(x, STATX_ATTR_IMMUTABLE) || (!dir && !(x.stx_mode & S_IWUSR))) k.insert(K::ReadOnly);
    if (name[0] == '.' || (!ctx.hiddenNames.empty() && ctx.hiddenNames.count(name))) k.insert(K::Hidden);
    if (!dir && !reg) k.insert(K::System);
    if (dir) k.insert(K::Directory);
    if (statxFlag(x, STATX_ATTR_COMPRESSED)) k.insert(K::Compressed);
    if (statxFlag(x, STATX_ATTR_ENCRYPTED)) k.insert(K::Encrypted);

    // Later steps only add kinds that could be refused, so a set already refused stays refused.
    // With Hidden found and only Archive allowed, no extended attribute needs reading.
    const bool settled = !wantDescription && !admits(k, allowed);
    bool noIndex = false, noBackup = false;
    std::optional<std::uint32_t> word;
    // Special files are never opened; their extended attributes are the node's, not the
    // device's, and a refusal is certain anyway unless System is allowed.
    if (!settled && (reg || dir || ctx.fsKind == FsKind::Generic)) word = dosWord(ctx, name, &noIndex, &noBackup, true);

    if (word) {
        // Directory comes from statx and Normal from the set being empty at the end, so the word's
        // own bits for them are masked: 0xA0 becomes 0x20. A word, even a zero one, also replaces
        // the Archive and Sparse guesses below.
        AttributeSet dosKinds = FromWindowsAttributeWord(*word & ~(DosNormal | DosDirectory));
        k |= dosKinds;
    } else {
        if (reg && !statxFlag(x, STATX_ATTR_NODUMP) && !noBackup) k.insert(K::Archive);
        const std::uint64_t size = x.stx_size;
        // stx_blocks counts 512-byte units, and at least 4096 bytes must be unallocated. A size of
        // 10000 with 8 blocks gives 8192 and qualifies; with 16 blocks it gives 12288 and does
        // not. Compressed files are left out because they take fewer blocks without having holes.
        const bool candidate = reg && !k.contains(K::Compressed) && size > 0 && x.stx_blocks * 512 + 4096 <= size;
        if (candidate) {
            AttributeSet with = k, without = k;
            with.insert(K::Sparse);
            // Mirrors the Normal rule at the end, so that both verdicts are compared on the sets
            // that would really be returned.
            if (without.empty()) without.insert(K::Normal);
            // Open the file only when the answer changes something the user can see.
            if (wantDescription || admits(with, allowed) != admits(without, allowed)) {
                // When this test is skipped, the returned set can lack Sparse for a file that has
                // holes; the verdict is the same either way.
                if (sys_.hasHole(ctx.fd, name, size) == 1) k.insert(K::Sparse);
            }
        }
    }
    if (noIndex) k.insert(K::NotIndexed);
    // A DOS word can bring Archive for a folder, so it is removed after the merge.
    if (dir) k.remove(K::Archive);
    // Normal stands alone: it is added only when nothing else was found. This must stay last,
    // after NotIndexed.
    if (!dir && k.empty()) k.insert(K::Normal);
    return k;
}
