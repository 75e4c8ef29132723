#pragma once
#include "AttributeKind.h"
#include "IndexOptions.h"
#include "PackedColumn.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The index as the report page carries it, gathered while a run (or a stored scan) is read:
// one table of folders, each holding its files in index order. It is kept in the page's own
// dense form from the start, deflated as it grows (PackedColumn), so a million entries cost
// little more than their compressed names.
//
// Columns: per folder its parent's distance above it (0 for the root) and its number of files;
// per file its size, its modification time in seconds as the zigzagged difference to the
// previous file's, and which of the kind sets it has; all numbers seven bits a byte. Names are
// UTF-8, each followed by "/"; a "/" in a name (a root's path), "<", CR and NUL, and the escape
// character itself are written as the escape character followed by a letter, so that the page
// can search the bytes as they are.
class ReportData {
public:
    void setSummary(QStringView line) { summary_ = line.toString(); }
    void setNumbering(Numbering numbering) { numbering_ = numbering; }

    // Adds a folder below `parent` (-1 for the root, which is named by its whole text; others by
    // their own name). Files added after it are its files. Returns its number, from 0.
    int addFolder(int parent, QStringView name);
    void addFile(QStringView name, std::uint64_t size, std::int64_t mtimeSeconds, AttributeSet kinds);

    qint64 folderCount() const { return static_cast<qint64>(parentDistance_.size()); }
    qint64 fileCount() const { return files_; }

    const QString& summary() const { return summary_; }
    Numbering numbering() const { return numbering_; }
    const std::vector<AttributeSet>& kindSets() const { return kindSets_; }
    // Per folder: how far above it its parent is (0 for the root), then its number of files.
    PackedColumn folderTable() const;
    const PackedColumn& folderNames() const { return folderNames_; }
    const PackedColumn& fileNames() const { return fileNames_; }
    const PackedColumn& sizes() const { return sizes_; }
    const PackedColumn& times() const { return times_; }
    const PackedColumn& kinds() const { return kinds_; }

    static constexpr char16_t Escape = u'\uE001';
    static void appendName(PackedColumn& out, QStringView name);

private:
    QString summary_;
    Numbering numbering_ = Numbering::Continuous;
    qint64 files_ = 0;
    std::int64_t lastTime_ = 0;
    std::vector<std::uint32_t> parentDistance_;
    std::vector<std::uint32_t> folderFiles_;
    PackedColumn folderNames_;
    PackedColumn fileNames_;
    PackedColumn sizes_;
    PackedColumn times_;
    PackedColumn kinds_;
    std::vector<AttributeSet> kindSets_;
    std::unordered_map<std::uint16_t, std::uint32_t> kindIndex_;
};
