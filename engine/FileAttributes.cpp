/*
 * Finds the attribute kinds of one entry given by its whole path, by opening the parent folder and
 * looking up the last name in it. GetAttributes turns its text into UTF-8 bytes for
 * GetAttributesOfBytes, which does the work, and CheckFolderAttributes tests the result against an
 * allowed set. A missing parent or entry throws, while other lookup errors still give an answer.
 */
#include "FileAttributes.h"
#include "AppError.h"
#include "AttributeReader.h"
#include "PathServices.h"
#include "UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <string>

namespace {

[[noreturn]] void fail(const char16_t* text) { throw AppError(QString::fromUtf16(text)); }

}  // namespace

AttributeSet GetAttributes(const QString& path, bool asFolder, SysCalls& sys) {
    return GetAttributesOfBytes(path.toUtf8().toStdString(), asFolder, sys);
}

AttributeSet GetAttributesOfBytes(const std::string& bytes, bool asFolder, SysCalls& sys) {
    paths::CheckPathText(bytes);

    // Split into the parent folder and the entry's own name ("/" and "a/" keep their slash).
    std::string trimmed = bytes;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::string parent, name;
    const std::size_t slash = trimmed.rfind('/');
    if (trimmed == "/") {
        parent = "/";
        name = ".";
    } else if (slash == std::string::npos) {
        parent = ".";
        name = trimmed;
    } else {
        // "/a" gives "/" and "a"; "x/y/" was trimmed above and gives "x" and "y".
        parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        name = trimmed.substr(slash + 1);
    }

    FolderContext ctx;
    ctx.fd = sys.openFolder(parent.c_str());
    UniqueFd guard(ctx.fd, sys);
    // Other failures, such as a parent without read permission, go on with a negative fd, and the
    // entry is then looked up by its whole path.
    if (ctx.fd == -ENOENT || ctx.fd == -ENOTDIR) fail(errors::PathNotFound);

    const int dirfd = ctx.fd >= 0 ? ctx.fd : AT_FDCWD;
    const std::string& target = ctx.fd >= 0 ? name : trimmed;
    const EntryStat st = StatEntry(sys, dirfd, target.c_str(), LinkHint::Unknown);
    if (st.error != 0) {
        if (!st.isLink && (st.error == -ENOENT || st.error == -ENOTDIR))
            fail(asFolder ? errors::PathNotFound : errors::FileNotFound);
        // The entry may exist but can't be examined, so every kind is reported. A link with an
        // unreadable target goes on to kindsOf instead.
        if (!st.isLink) return AttributeSet::all();
    } else if (asFolder && !S_ISDIR(st.stx.stx_mode)) {
        fail(errors::PathNotFound);
    }

    AttributeReader reader(sys);
    if (ctx.fd >= 0) {
        struct statx self;
        if (sys.statxAt(ctx.fd, ".", true, &self) == 0)
            ctx.fsKind = reader.fsKindOf(ctx.fd, makedev(self.stx_dev_major, self.stx_dev_minor));
        reader.loadHiddenNames(ctx);
    }
    // A name of "." (the root "/") is not a hidden name.
    const char* shown = name == "." ? "" : name.c_str();
    if (ctx.fd < 0) {
        // The parent cannot be opened: judge by what statx alone says.
        FolderContext bare;
        bare.fsKind = FsKind::NoXattr;
        return reader.kindsOf(bare, shown, st, AttributeSet::all(), true);
    }
    // Also reached for a path such as "." or "a/.", whose last name is ".". Hidden is removed
    // whatever kindsOf reports, since "." is not the folder's real name.
    if (*shown == 0) {
        FolderContext rootCtx = ctx;
        rootCtx.hiddenNames.clear();
        AttributeSet k = reader.kindsOf(rootCtx, ".", st, AttributeSet::all(), true);
        k.remove(AttributeKind::Hidden);
        return k;
    }
    return reader.kindsOf(ctx, shown, st, AttributeSet::all(), true);
}

bool CheckFolderAttributes(const QString& path, AttributeSet allowed, QString* description, SysCalls& sys) {
    // Cleared first, so no old text is left behind if GetAttributes throws.
    if (description) description->clear();
    return AttributesAdmit(GetAttributes(path, true, sys), allowed, true, description);
}
