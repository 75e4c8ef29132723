#pragma once
#include "LargeMemory.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// An ordered list of text lines, duplicates allowed, kept compact: the characters of all
// lines live in large shared blocks and each line is a small record pointing into them. A
// million-line index costs its characters plus 12 bytes a line, instead of a heap string each.
class IndexList {
public:
    IndexList() = default;
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;
    IndexList(IndexList&&) noexcept = default;
    IndexList& operator=(IndexList&&) noexcept = default;

    qsizetype count() const { return lines_ ? static_cast<qsizetype>(lines_->size()) : 0; }
    bool isEmpty() const { return count() == 0; }
    // Valid until the list is cleared or destroyed; appending never moves existing text.
    QStringView at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i).toString(); }

    void append(QStringView line);
    // Appends one line made of the pieces put together, without a temporary string.
    void append(std::initializer_list<QStringView> pieces);
    void insert(qsizetype pos, QStringView line);
    void clear();
    // Empties the list but keeps its blocks for the lines that follow: refilling a list of
    // similar size then costs no new memory.
    void clearKeepingMemory();

    QStringList toStringList() const;
    static IndexList fromStringList(const QStringList& lines);
    // A copy that shares this list's text and line records instead of copying them. Changing
    // either list afterwards never touches the other's lines: the one changed takes a copy of
    // the records first, or fresh ones when it is emptied.
    IndexList snapshot() const;
    // The block of text that holds line `i`, for a list that keeps views into it (the keys
    // point at the names inside the entry lines): sharing it keeps the text alive after this
    // list is cleared, and clearKeepingMemory() never writes over a shared block.
    const std::shared_ptr<char16_t[]>& blockOf(qsizetype i) const {
        return blocks_[(*lines_)[static_cast<std::size_t>(i)].block].chars;
    }
    // Bytes held, characters and records together (for measurements).
    std::size_t memoryUsed() const;

private:
    struct Line {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t length;
    };
    Line store(QStringView text);
    Line reserveLine(std::size_t n);

    struct Block {
        std::shared_ptr<char16_t[]> chars;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::size_t current_ = 0;    // the block being filled
    std::size_t blockUsed_ = 0;  // characters used in it
    std::size_t allocatedChars_ = 0;
    using Records = std::vector<Line, large_memory::Allocator<Line>>;
    // The records to change: this list's own, copied first when a snapshot shares them.
    Records& ownRecords();
    std::shared_ptr<Records> lines_;  // null while empty
};
