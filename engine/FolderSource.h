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
};
