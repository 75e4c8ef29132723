#pragma once
#include "AttributeKind.h"
#include <QString>
#include <string>

struct ScannedFolder;  // FolderScanner.h

// Where the walk gets each folder's listing from: the disk (FolderScanner) or a tree stored
// earlier (the catalog), so that the same builder makes the same lines from either.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    // The root of the walk, which exclude patterns are relative to; set before any scan.
    virtual void setRoot(const std::string& rootBytes) = 0;
    // The listing of the folder at `folderBytes` (the root's bytes, then "/" and raw names).
    virtual ScannedFolder scan(const std::string& folderBytes) = 0;
    // Every kind of the root folder itself, as GetAttributes gives them; throws AppError as it does.
    virtual AttributeSet rootKinds(const QString& rootText) = 0;
    // How many threads may scan folders ahead of the walk besides the walk's own; a source
    // that allows any must take scan() calls from several threads at once.
    virtual int threadsAhead() const { return 0; }
    // Whether the walk's thread scans the next folder itself rather than wait for a thread
    // ahead; a source whose scans take turns under one lock had better leave it to make lines.
    virtual bool walkScansToo() const { return true; }
};
