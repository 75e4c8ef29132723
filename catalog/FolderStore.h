#pragma once
#include "Sqlite.h"

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the catalog keeps of one entry of a folder.
struct StoredEntry {
    std::string_view name;  // raw bytes
    int flags = 0;          // entry_flags
    std::uint16_t kinds = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

// Writes one scan's folders into the catalog. An entry that is just as the tree's previous
// scan had it (same name under the same folder, same place among its siblings, same fields)
// is not written at all: its version, still open, is valid for this scan too. The versions of
// the previous scan that this one does not have (changed, gone, or below a folder it did not
// list) are ended at this scan.
class FolderStore {
public:
    // `previousScan`: the tree's latest scan before this one, 0 for none.
    FolderStore(SqliteConnection& db, qint64 treeId, qint64 scanId, qint64 previousScan);

    // The root folder's node (made on the tree's first scan) with its own fields.
    qint64 storeRoot(const StoredEntry& self);
    // The entries of the folder `node`, each list in listing order; the node of each subfolder
    // goes to `subfolderNodes`, in the same order.
    void storeChildren(qint64 node, std::span<const StoredEntry> files, std::span<const StoredEntry> subfolders,
                       std::vector<qint64>& subfolderNodes);
    void storeUnreadable(qint64 node, const QString& reason, bool partial);
    // Ends what the previous scan had below the folders this one did not list (gone, a file
    // now, or no longer entered), stores what waits and indexes the new names: after it the
    // scan is whole.
    void finish();
    // Stores the rows still waiting for a full batch, then puts the names of the nodes made
    // since the last call into the search index, in one statement (a trigger a row takes three
    // times as long as the rest of the scan). Called now and then during a scan, so the index
    // grows beside the walk, and once at its end: only then is everything stored.
    void indexNames();
    // How many nodes were made since the last indexNames().
    qint64 namesToIndex() const { return lastNode_ - indexedUpTo_; }

    // The device of the root: entries on it store no device of their own, so a disk whose
    // device number changed between plug-ins still matches its previous scan.
    std::uint64_t rootDev() const { return rootDev_; }
    qint64 files() const { return files_; }
    qint64 folders() const { return folders_; }
    qint64 bytes() const { return bytes_; }
    qint64 unreadable() const { return unreadable_; }

private:
    struct Previous {
        qint64 node = 0;
        qint64 version = 0;  // 0: the node had no version in the previous scan
        std::int64_t seq = 0;
        StoredEntry fields;
        bool kept = false;  // valid for this scan too
    };
    void loadPrevious(qint64 parent);
    // Orders one group (files or subfolders) and stores it.
    void storeGroup(qint64 parent, std::span<const StoredEntry> group, bool folders, std::vector<qint64>* nodes);
    qint64 nodeFor(qint64 parent, const StoredEntry& e, const Previous* previous);
    // `previous`: the node's version in the previous scan when it is in the same place; kept
    // when the fields are the same.
    void storeVersion(qint64 node, std::int64_t seq, const StoredEntry& e, Previous* previous);
    void endUnkept();
    // Runs the waiting rows: whole batches only, or (`all`) every one.
    void storeNodes(bool all);
    void storeVersions(bool all);
    void storeEnds(bool all);

    // Rows wait here until a batch of them is full: one statement then inserts (or ends)
    // them all, SQLite's cursors staying where the last row went instead of each row being
    // looked for again from the top of every b-tree (a third less CPU for the inserts). Nothing
    // reads this scan's rows before indexNames(), which stores them.
    struct NewNode {
        qint64 id, parent;
        std::string name, display;  // display empty: the name's bytes are its display text
    };
    struct NewVersion {
        qint64 node;
        std::int64_t seq;
        StoredEntry fields;  // without its name
    };
    std::vector<NewNode> newNodes_;
    std::vector<NewVersion> newVersions_;
    std::vector<qint64> ended_;  // versions of the previous scan that this one does not have
    SqliteConnection& db_;
    qint64 tree_, scan_, previousScan_;
    std::uint64_t rootDev_ = 0;
    Statement findRoot_, previousChildren_, insertUnreadable_, indexNames_, endBelow_;
    // Each of a batch and of a single row.
    Statement insertNodes_, insertNode_, insertVersions_, insertVersion_, endVersions_, endVersion_;
    QString display_;                                     // a name's display text, reused from node to node
    std::unordered_map<std::string, Previous> previous_;  // of the folder being stored, by name
    // Folders of the previous scan met in a listing of this one (or gone from it) and not
    // listed themselves yet: what they held then is ended by finish().
    std::unordered_set<qint64> unlisted_;
    qint64 files_ = 0, folders_ = 0, bytes_ = 0, unreadable_ = 0;
    // The nodes this scan made have ids above those of every earlier scan (the scan holds the
    // write lock, and gives them their ids itself): those up to indexedUpTo_ are in the search
    // index, those up to lastNode_ made.
    qint64 indexedUpTo_ = 0, lastNode_ = 0;
};
