#include "IndexList.h"

#include <cstring>

namespace {
constexpr std::size_t MinBlockChars = 64 * 1024;
constexpr std::size_t MaxBlockChars = 4 * 1024 * 1024;
}  // namespace

QStringView IndexList::at(qsizetype i) const {
    const Line& l = lines_[static_cast<std::size_t>(i)];
    return QStringView(blocks_[l.block].get() + l.offset, static_cast<qsizetype>(l.length));
}

IndexList::Line IndexList::store(QStringView text) {
    const std::size_t n = static_cast<std::size_t>(text.size());
    if (blocks_.empty() || blockUsed_ + n > blockSize_) {
        // Blocks grow with the list so a small index stays small and a large one makes few.
        std::size_t size = blocks_.empty() ? MinBlockChars : std::min(blockSize_ * 2, MaxBlockChars);
        if (size < n) size = n;
        blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
        blockSize_ = size;
        allocatedChars_ += size;
        blockUsed_ = 0;
    }
    Line l{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(blockUsed_),
           static_cast<std::uint32_t>(n)};
    if (n) std::memcpy(blocks_.back().get() + blockUsed_, text.utf16(), n * sizeof(char16_t));
    blockUsed_ += n;
    return l;
}

void IndexList::append(QStringView line) { lines_.push_back(store(line)); }

void IndexList::insert(qsizetype pos, QStringView line) {
    Line l = store(line);
    lines_.insert(lines_.begin() + pos, l);
}

void IndexList::clear() {
    lines_.clear();
    lines_.shrink_to_fit();
    blocks_.clear();
    blockUsed_ = blockSize_ = allocatedChars_ = 0;
}

QStringList IndexList::toStringList() const {
    QStringList out;
    out.reserve(count());
    for (qsizetype i = 0; i < count(); ++i) out.append(at(i).toString());
    return out;
}

IndexList IndexList::fromStringList(const QStringList& lines) {
    IndexList list;
    for (const QString& s : lines) list.append(s);
    return list;
}

std::size_t IndexList::memoryUsed() const {
    return allocatedChars_ * sizeof(char16_t) + lines_.capacity() * sizeof(Line);
}
