#pragma once
#include "IndexedFolder.h"
#include "ReportData.h"

#include <string>
#include <unordered_map>

// Fills a ReportData from a run, one folder at a time as the run writes it into the index
// (IndexView::folderIndexed): the folder's place in the tree from its path, its files with
// the size, time and kinds the walk read. Nothing is looked at twice.
class ReportCollector {
public:
    explicit ReportCollector(ReportData& data) : data_(data) {}
    void folder(const IndexedFolder& folder);
    // The summary line, once the run has put it on top of the lines.
    void finish(const IndexList& lines);

private:
    int parentOf(std::string_view path) const;
    ReportData& data_;
    std::unordered_map<std::string, int> numbers_;  // folder path as given to the system -> number
};
