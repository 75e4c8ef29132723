#pragma once
#include "AttributeKind.h"
#include "IndexOptions.h"
#include "SysCalls.h"

#include <QString>
#include <string>

// Attribute services addressed by a whole path (the walk itself uses AttributeReader on open
// folders). Paths are Posix paths; the checks run in this order and throw AppError: too long,
// empty, parent folder missing, entry missing.
AttributeSet GetAttributes(const QString& path, bool asFolder, SysCalls& sys = SysCalls::real());
// The same for a path given as its exact bytes (which need not be UTF-8).
AttributeSet GetAttributesOfBytes(const std::string& bytes, bool asFolder, SysCalls& sys = SysCalls::real());

bool CheckFolderAttributes(const QString& path, AttributeSet allowed, QString* description,
                           SysCalls& sys = SysCalls::real());
