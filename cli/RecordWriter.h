#pragma once
#include "CliOptions.h"
#include "IndexedFolder.h"

#include <QByteArray>
#include <string>

class OutputSink;

// Writes the snapshot (JSON Lines) or the table (CSV) of a run while it goes, one folder at a
// time, from what the walk itself read: no file is looked at twice.
class RecordWriter {
public:
    RecordWriter(const IndexCommandOptions& options, OutputSink& sink);

    // The snapshot's first object, or the table's byte-order mark and column names.
    void begin();
    void folder(const IndexedFolder& folder);
    // The snapshot's last object, with the summary line; the table has none.
    void finish(const IndexList& lines);

private:
    struct Stat {
        std::uint64_t size;
        struct statx_timestamp mtime;
        AttributeSet kinds;
        std::uint64_t dev, ino;
    };
    // One folder or file object of the snapshot.
    void entry(const char* type, std::string_view path, const Stat& st, QStringView line,
               const IndexedFolder* folder = nullptr);
    void folderMarks(const IndexedFolder& folder);
    void appendRelative(std::string& out, std::string_view folderPath) const;
    void snapshotHeader();
    void kinds(AttributeSet set, const char* separator, bool quoted);

    const IndexCommandOptions& opt_;
    OutputSink& sink_;
    QByteArray& out_;
    std::string root_;  // the root as given to the system
    std::string path_;  // scratch: the relative path of one entry
    qint64 folders_ = 0;
    qint64 files_ = 0;
    qint64 unreadable_ = 0;  // folders marked unreadable
};
