/*
 * Stores scans in a catalog and reads them back as plain values a test can compare; the scan id
 * that AddScan returns is what ExportedLines takes to pick the scan.
 */
#include "CatalogTestSupport.h"
#include "QuietIndexView.h"

#include <algorithm>
#include <gtest/gtest.h>

qint64 AddScan(Catalog& catalog, const QString& root, const IndexOptions& index) {
    AddRequest request;
    request.root = root;
    request.index = index;
    const AddResult r = catalog.addScan(request);
    EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
    EXPECT_NE(r.scanId, 0);
    return r.scanId;
}

QStringList ExportedLines(Catalog& catalog, qint64 scan, const IndexOptions& options) {
    QuietIndexView view;
    IndexList lines;
    IndexKeyList keys;
    catalog.exportLines(scan, options, view, lines, keys);
    return lines.toStringList();
}

qint64 Count(Catalog& catalog, const char* sql) {
    Statement s = catalog.connection().prepare(sql);
    // A count(*) query yields exactly one row, so one step is enough before column 0 is read.
    s.step();
    return s.integer(0);
}

std::vector<std::string> HitPaths(const SearchPage& page) {
    std::vector<std::string> out;
    for (const SearchHit& h : page.hits) out.push_back(h.path);
    std::sort(out.begin(), out.end());
    return out;
}
