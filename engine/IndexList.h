#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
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

    qsizetype count() const { return static_cast<qsizetype>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    // Valid until the list is cleared or destroyed; appending never moves existing text.
    QStringView at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i).toString(); }

    void append(QStringView line);
    void insert(qsizetype pos, QStringView line);
    void clear();

    QStringList toStringList() const;
    static IndexList fromStringList(const QStringList& lines);
    // Bytes held, characters and records together (for measurements).
    std::size_t memoryUsed() const;

private:
    struct Line {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t length;
    };
    Line store(QStringView text);

    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t allocatedChars_ = 0;
    std::vector<Line> lines_;
};
