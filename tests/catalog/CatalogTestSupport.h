#pragma once
// A catalog in a temporary folder, and the runs the catalog tests compare it with.
#include "Catalog.h"
#include "EngineTestSupport.h"

#include <QTemporaryDir>
#include <string>

class TempCatalog {
public:
    TempCatalog() : file_(dir_.filePath(QStringLiteral("catalog.sqlite"))) {}
    const QString& file() const { return file_; }
    Catalog open(Catalog::Access access = Catalog::Access::ReadWrite) const { return Catalog(file_, access); }

private:
    QTemporaryDir dir_;
    QString file_;
};

// Stores a scan of `root` with the options `index`; fails the test when it is not stored.
qint64 AddScan(Catalog& catalog, const QString& root, const IndexOptions& index = {});

// The lines of the stored scan, as exportLines gives them with `options`.
QStringList ExportedLines(Catalog& catalog, qint64 scan, const IndexOptions& options);

// How many rows `sql` (a SELECT count(*)) counts.
qint64 Count(Catalog& catalog, const char* sql);

// The paths below the roots of a search's hits, sorted (the walk's order is the file system's).
std::vector<std::string> HitPaths(const SearchPage& page);
