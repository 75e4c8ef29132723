#include "IndexList.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t MinBlockChars = 64 * 1024;
constexpr std::size_t MaxBlockChars = 4 * 1024 * 1024;
}  // namespace

QStringView IndexList::at(qsizetype i) const {
    const Line& l = (*lines_)[static_cast<std::size_t>(i)];
    return QStringView(blocks_[l.block].chars.get() + l.offset, static_cast<qsizetype>(l.length));
}

IndexList::Line IndexList::store(QStringView text) {
    const std::size_t n = static_cast<std::size_t>(text.size());
    const Line l = reserveLine(n);
    if (n) std::memcpy(blocks_[l.block].chars.get() + l.offset, text.utf16(), n * sizeof(char16_t));
    return l;
}

void IndexList::append(std::initializer_list<QStringView> pieces) {
    std::size_t n = 0;
    for (QStringView p : pieces) n += static_cast<std::size_t>(p.size());
    const Line l = reserveLine(n);
    char16_t* d = blocks_[l.block].chars.get() + l.offset;
    for (QStringView p : pieces) {
        if (p.size()) std::memcpy(d, p.utf16(), static_cast<std::size_t>(p.size()) * sizeof(char16_t));
        d += p.size();
    }
    ownRecords().push_back(l);
}

IndexList::Records& IndexList::ownRecords() {
    if (!lines_)
        lines_ = std::make_shared<Records>();
    else if (lines_.use_count() > 1)
        lines_ = std::make_shared<Records>(*lines_);
    return *lines_;
}

// Room for a line of `n` characters at the end of the text; the caller fills it.
IndexList::Line IndexList::reserveLine(std::size_t n) {
    // Move on to the next kept block, or a new one, when the text does not fit.
    while (blocks_.empty() || blockUsed_ + n > blocks_[current_].size) {
        if (!blocks_.empty() && current_ + 1 < blocks_.size()) {
            ++current_;
            blockUsed_ = 0;
            continue;
        }
        // Blocks grow with the list so a small index stays small and a large one makes few.
        std::size_t size = blocks_.empty() ? MinBlockChars : std::min(blocks_.back().size * 2, MaxBlockChars);
        if (size < n) size = n;
        blocks_.push_back(Block{large_memory::textBlock(size), size});
        allocatedChars_ += size;
        current_ = blocks_.size() - 1;
        blockUsed_ = 0;
    }
    Line l{static_cast<std::uint32_t>(current_), static_cast<std::uint32_t>(blockUsed_), static_cast<std::uint32_t>(n)};
    blockUsed_ += n;
    return l;
}

void IndexList::append(QStringView line) {
    const Line l = store(line);
    ownRecords().push_back(l);
}

void IndexList::insert(qsizetype pos, QStringView line) {
    Line l = store(line);
    Records& records = ownRecords();
    records.insert(records.begin() + pos, l);
}

void IndexList::clear() {
    lines_.reset();
    blocks_.clear();
    current_ = blockUsed_ = allocatedChars_ = 0;
}

void IndexList::clearKeepingMemory() {
    if (lines_ && lines_.use_count() == 1)
        lines_->clear();
    else
        lines_.reset();  // a snapshot's now
    // Text another list still points into is not ours to overwrite.
    const auto shared =
        std::remove_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.chars.use_count() > 1; });
    for (auto it = shared; it != blocks_.end(); ++it) allocatedChars_ -= it->size;
    blocks_.erase(shared, blocks_.end());
    current_ = blockUsed_ = 0;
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

IndexList IndexList::snapshot() const {
    IndexList copy;
    copy.blocks_ = blocks_;
    copy.lines_ = lines_;
    copy.allocatedChars_ = allocatedChars_;
    // The copy writes nothing into the shared blocks: its first append starts a new one.
    copy.current_ = blocks_.empty() ? 0 : blocks_.size() - 1;
    copy.blockUsed_ = blocks_.empty() ? 0 : blocks_.back().size;
    return copy;
}

std::size_t IndexList::memoryUsed() const {
    return allocatedChars_ * sizeof(char16_t) + (lines_ ? lines_->capacity() * sizeof(Line) : 0);
}
