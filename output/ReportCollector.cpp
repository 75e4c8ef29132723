#include "ReportCollector.h"
#include "DisplayName.h"

int ReportCollector::parentOf(std::string_view path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return -1;
    // A child of "/" (or of a root given with a final "/") is "/name": the parent keeps its "/".
    for (const std::size_t length : {slash, slash + 1}) {
        const auto it = numbers_.find(std::string(path.substr(0, length)));
        if (it != numbers_.end()) return it->second;
    }
    return -1;
}

void ReportCollector::folder(const IndexedFolder& f) {
    int number;
    if (f.depth == 0 || numbers_.empty()) {
        number = data_.addFolder(-1, DisplayName(f.path));
    } else {
        const int parent = parentOf(f.path);
        const std::size_t slash = f.path.rfind('/');
        number = data_.addFolder(parent, DisplayName(parent < 0 ? f.path : f.path.substr(slash + 1)));
    }
    // Kept only while folders below it may still come.
    if (f.scan.subfolders.empty() == false) numbers_.emplace(std::string(f.path), number);
    for (const ScannedEntry* e : f.files) {
        data_.addFile(e->display, e->size, static_cast<std::int64_t>(e->mtime.tv_sec), e->kinds);
    }
}

void ReportCollector::finish(const IndexList& lines) {
    if (!lines.isEmpty()) data_.setSummary(lines.at(0));
}
