#pragma once
#include "AttributeKind.h"
#include "ExcludeRules.h"
#include "SelectableKinds.h"
#include <QString>
#include <sys/types.h>
#include <utility>
#include <vector>

// How file entries are numbered; the values are the radio group's item indexes.
enum class Numbering { Continuous = 0, Unnumbered = 1, PerFolder = 2 };

// What one run reads from the window. The defaults are the window's at start-up.
struct IndexOptions {
    // "子目录": walk below the root; off, only the root folder's own files are listed.
    bool IncludeSubfolders = true;
    // "索引项去扩展名": entries show the name without its last extension ("a.tar.gz" -> "a.tar").
    bool StripExtension = false;
    // "索引项文件属性": headers and entries end in "；属性" and the kinds' words.
    bool ShowAttributes = false;
    // "索引项加序号": how entries are numbered (IndexLines.h).
    ::Numbering Numbering = ::Numbering::Continuous;
    // "被索引的文件类型": a file is listed when any checked rule admits its extension
    // (MatchesFileType). "所有文件" admits everything.
    bool AllFiles = true;
    bool TxtFiles = false;   // ".txt"
    bool DocFiles = false;   // ".doc", ".docx"
    bool HtmlFiles = false;  // ".htm", ".html"
    // "其它扩展名文件": one more extension, with or without its dot; surrounding blanks do not
    // count. With nothing checked and this empty, files without an extension are listed.
    QString OtherExtension;
    // "被索引的文件属性": a file is listed only when every kind it has is in the set; a folder is
    // entered under the same rule, Directory being allowed for it (AllowedFor).
    AttributeSet AllowedAttributes = DefaultAllowedKinds();

    // Not in the window; the command-line program sets them.
    // Folders more than this many levels below the root are not entered (-1: no limit).
    int MaxDepth = -1;
    // Entries left out before any other test: an excluded folder is not entered, an excluded
    // file takes no number.
    ExcludeRules Exclude;
    // Files (device, inode) left out whatever the filters say, for every view of the run: a
    // command line's own output file, or the catalog's own files, when they lie in the tree.
    std::vector<std::pair<dev_t, ino_t>> LeftOut;
    // Read every kind of each entry even where the verdict does not depend on it (whether a
    // file has holes, say), for callers that record the kinds.
    bool AllKinds = false;
    // Enter each real folder (device and inode) once per run: a folder reached again by
    // another path (links that fan out double the paths at every level) gets its header and
    // nothing under it. Off, as in the window, a folder is entered by every path but those
    // that pass through it already.
    bool EnterEachFolderOnce = false;
    // False: the keys list is left empty, for callers that never read it (a third of a run's
    // memory on a large tree, and the time to fill it).
    bool KeepKeys = true;
};

// States of the nine attribute check boxes, named after the kind each allows, in the order of
// SelectableKinds.
struct AttributeBoxes {
    bool ReadOnly = false;    // readOnlyBox "只读"
    bool Archive = true;      // archiveBox "归档"
    bool Normal = true;       // normalBox "正常"
    bool Hidden = false;      // hiddenBox "隐藏"
    bool System = false;      // systemBox "系统"
    bool Sparse = false;      // sparseBox "共享"
    bool Compressed = false;  // compressedBox "压缩"
    bool Encrypted = false;   // encryptedBox "加密"
    bool NotIndexed = false;  // notIndexedBox "不索引"
};

// The allowed set from the nine box states.
AttributeSet ReadAttributeOptions(const AttributeBoxes& boxes);

// The kinds an entry may have to be admitted: the allowed ones, and for a folder Directory too,
// which every folder has.
constexpr AttributeSet AllowedFor(AttributeSet allowed, bool asFolder) {
    if (asFolder) allowed.insert(AttributeKind::Directory);
    return allowed;
}

// Type test: `ext` is the extension with its dot, empty when the name has none.
bool MatchesFileType(const IndexOptions& options, const QString& ext);

// The attribute verdict for a file or folder whose kinds are known: true when every kind is
// allowed (folders: plus Directory). `description` gets "：word" per kind, or "" on refusal.
bool AttributesAdmit(AttributeSet kinds, AttributeSet allowed, bool asFolder, QString* description);
