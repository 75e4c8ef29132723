#include "CatalogSchema.h"

#include <sqlite3.h>
#include <string>

namespace {

// The search index over node.display: trigrams, no positions, no lengths (columnsize=0), its
// names put in by FolderStore::indexNames and taken out by a trigger. Each name goes in with
// two '/' behind it (a character no name holds), so that every character of a name begins a trigram: a word of
// one or two characters is then the start of the trigrams of the names holding it. Segments
// are merged sixteen at a time rather than four: a scan fills the index a third quicker, and
// a search still reads only a few dozen segments.
const char NameIndex[] = R"sql(
CREATE VIRTUAL TABLE name_index USING fts5(display, content='node', content_rowid='id', tokenize='trigram',
                                           detail=none, columnsize=0);
INSERT INTO name_index(name_index, rank) VALUES ('automerge', 16);
CREATE TRIGGER node_unindexed AFTER DELETE ON node BEGIN
    INSERT INTO name_index(name_index, rowid, display) VALUES ('delete', old.id, old.display || '//');
END;
)sql";

// Each entry of a scan is a version of its node, valid from first_scan on among the scans of
// its tree, up to the scan that ended it (end_scan: the first scan without it, as it was), or
// still valid (end_scan OpenEnd). A rescan writes what changed only: an unchanged entry's row
// is not touched, so rescans are quick and the file grows by the changes alone. OpenEnd is the
// widest number a scan's will ever be, so that ending a version never makes its row longer: a
// longer row splits the full pages a scan leaves (1 % of a scan's files changed, each row a
// byte longer, grew the file by 3.7 %).
const char VersionTable[] = R"sql(
CREATE TABLE version(
    id         INTEGER PRIMARY KEY,
    node_id    INTEGER NOT NULL,
    first_scan INTEGER NOT NULL,
    end_scan   INTEGER NOT NULL DEFAULT 2147483647,
    seq        INTEGER NOT NULL,
    flags      INTEGER NOT NULL,
    kinds      INTEGER NOT NULL,
    size       INTEGER NOT NULL,
    mtime_s    INTEGER NOT NULL,
    mtime_ns   INTEGER NOT NULL,
    dev        INTEGER,
    ino        INTEGER NOT NULL
);
CREATE INDEX version_node ON version(node_id);
)sql";

const char CreateTables[] = R"sql(
CREATE TABLE volume(
    id          INTEGER PRIMARY KEY,
    key         TEXT NOT NULL UNIQUE,
    kind        TEXT NOT NULL,
    uuid        TEXT,
    label       TEXT,
    source      TEXT,
    fs_type     TEXT,
    mount_point TEXT,
    host        TEXT
);
CREATE TABLE tree(
    id        INTEGER PRIMARY KEY,
    volume_id INTEGER NOT NULL REFERENCES volume(id),
    root      BLOB NOT NULL,
    UNIQUE(volume_id, root)
);
CREATE TABLE scan(
    id          INTEGER PRIMARY KEY,
    tree_id     INTEGER NOT NULL REFERENCES tree(id),
    origin      TEXT NOT NULL,
    root_text   TEXT NOT NULL,
    host        TEXT NOT NULL,
    started_s   INTEGER NOT NULL,
    started_ns  INTEGER NOT NULL,
    arguments   TEXT NOT NULL,
    root_dev    INTEGER NOT NULL,
    root_kinds  INTEGER NOT NULL,
    folders     INTEGER NOT NULL,
    files       INTEGER NOT NULL,
    bytes       INTEGER NOT NULL,
    unreadable  INTEGER NOT NULL
);
CREATE TABLE node(
    id        INTEGER PRIMARY KEY,
    tree_id   INTEGER NOT NULL,
    parent_id INTEGER,
    name      BLOB NOT NULL,
    display   TEXT NOT NULL
);
CREATE INDEX node_parent ON node(parent_id);
CREATE INDEX node_tree ON node(tree_id);
CREATE TABLE unreadable(
    scan_id INTEGER NOT NULL,
    node_id INTEGER NOT NULL,
    reason  TEXT NOT NULL,
    partial INTEGER NOT NULL,
    PRIMARY KEY(scan_id, node_id)
) WITHOUT ROWID;
)sql";

// Version 1 kept (parent_id, name) unique in an index that held every name a second time:
// a b-tree insert per entry. It had no index of a tree's nodes: a removal read the nodes of
// every tree.
const char UpgradeFrom1[] = R"sql(
DROP INDEX node_child;
CREATE INDEX node_parent ON node(parent_id);
CREATE INDEX node_tree ON node(tree_id);
)sql";

// Version 3 kept the last scan a version was valid for, and extended it at each rescan: every
// unchanged entry's row written again (and each made a byte wider as the scans' numbers grew).
// A version's end is then the next scan of its tree after its last, if any: for each scan,
// what a version whose last scan it was ends at. The upgrade and a reader of such a file both
// use it.
const char EndAfterScan[] = R"sql(
CREATE TEMP TABLE end_after(scan_id INTEGER PRIMARY KEY, end_scan INTEGER NOT NULL);
INSERT INTO temp.end_after
    SELECT s.id, coalesce((SELECT min(l.id) FROM main.scan l WHERE l.tree_id = s.tree_id AND l.id > s.id), 2147483647)
    FROM main.scan s;
)sql";
const char UpgradeFrom3[] = R"sql(
DROP INDEX version_node;
ALTER TABLE version RENAME TO version_3;
)sql";
const char UpgradeFrom3Rows[] = R"sql(
INSERT INTO version(id, node_id, first_scan, end_scan, seq, flags, kinds, size, mtime_s, mtime_ns, dev, ino)
    SELECT v.id, v.node_id, v.first_scan, e.end_scan, v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev,
           v.ino
    FROM version_3 v JOIN temp.end_after e ON e.scan_id = v.last_scan ORDER BY v.id;
DROP TABLE version_3;
DROP TABLE temp.end_after;
)sql";

// A reader leaves an older file as it is: it sees the versions of one that kept their last
// scan as this version keeps them, through a view of its own (temp objects come first in name
// lookup).
const char OlderVersionsAsEnded[] = R"sql(
CREATE TEMP VIEW version AS
    SELECT v.id AS id, v.node_id AS node_id, v.first_scan AS first_scan, e.end_scan AS end_scan, v.seq AS seq,
           v.flags AS flags, v.kinds AS kinds, v.size AS size, v.mtime_s AS mtime_s, v.mtime_ns AS mtime_ns,
           v.dev AS dev, v.ino AS ino
    FROM main.version v JOIN temp.end_after e ON e.scan_id = v.last_scan;
)sql";

// Versions 1 and 2 put names in the search index without padding (and version 1 with their
// lengths): words of one or two characters could only be found by reading every name.
const char DropNameIndex[] = R"sql(
DROP TRIGGER node_unindexed;
DROP TABLE name_index;
)sql";

std::int64_t pragma(SqliteConnection& db, const char* sql) {
    Statement s = db.prepare(sql);
    s.step();
    return s.integer(0);
}

int userVersion(SqliteConnection& db) { return static_cast<int>(pragma(db, "PRAGMA user_version")); }

// Makes a new file's tables, or upgrades an older schema, step by step, in one transaction.
void upgrade(SqliteConnection& db) {
    Transaction t(db);
    if (userVersion(db) == 0) {  // another process may have made it meanwhile
        db.exec(CreateTables);
        db.exec(VersionTable);
        db.exec(NameIndex);
        db.exec("PRAGMA user_version=4");
    }
    // Upgrades from older schema versions, one step per version.
    if (userVersion(db) == 1) {
        db.exec(UpgradeFrom1);
        db.exec("PRAGMA user_version=2");
    }
    if (userVersion(db) == 2) {
        db.exec(DropNameIndex);
        db.exec(NameIndex);
        db.exec((std::string("INSERT INTO name_index(rowid, display) SELECT id, ") + catalog_schema::IndexedName +
                 " FROM node ORDER BY id")
                    .c_str());
        db.exec("PRAGMA user_version=3");
    }
    if (userVersion(db) == 3) {
        db.exec(UpgradeFrom3);
        db.exec(EndAfterScan);
        db.exec(VersionTable);
        db.exec(UpgradeFrom3Rows);
        db.exec("PRAGMA user_version=4");
    }
    t.commit();
}

}  // namespace

namespace catalog_schema {

int Prepare(SqliteConnection& db, bool readOnly) {
    // Pages of 16 KiB for a new file: a scan appends rows, and fewer, larger pages make its
    // b-trees shallower and its writes fewer (a scan stored 15 % quicker than in pages of
    // 4 KiB, the file the same size). Asked for before the file is first read, since reading
    // settles the size; a file that exists keeps its own. Nothing is written by it.
    if (!readOnly) db.exec("PRAGMA page_size=16384");
    // Reading the schema is the first touch of the file: a file that is no database or is
    // damaged fails here, before anything is written.
    int version = 0;
    std::int64_t objects = 0;
    try {
        version = userVersion(db);
        Statement count = db.prepare("SELECT count(*) FROM sqlite_schema");
        count.step();
        objects = count.integer(0);
    } catch (const CatalogError& e) {
        throw CatalogError(QStringLiteral("%1: %2").arg(db.file(), e.text()), e.code());
    }
    if (version > Version)
        throw CatalogError(QStringLiteral("%1: the catalog was written by a newer version of the program (schema %2; "
                                          "this one knows up to %3) and is left as it is")
                               .arg(db.file())
                               .arg(version)
                               .arg(Version));
    if (version == 0 && objects != 0)
        throw CatalogError(
            QStringLiteral("%1: the file is an SQLite database but not a catalog; it is left as it is").arg(db.file()));
    if (readOnly) {
        if (version == 0)
            throw CatalogError(
                QStringLiteral("%1: there is no catalog yet (\"catalog add\" makes one)").arg(db.file()));
        db.exec("PRAGMA foreign_keys=ON");
        if (version < EndedVersions) {
            db.exec(EndAfterScan);
            db.exec(OlderVersionsAsEnded);
        }
        return version;
    }
    // Space freed by a removed scan goes back to the file system (Catalog::reclaim). Asked
    // for before the switch to WAL, after which a new file can no longer take it.
    if (version == 0 && objects == 0) db.exec("PRAGMA auto_vacuum=INCREMENTAL");
    // WAL: readers (the window, a search) go on while a scan is being written.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    // A scan touches every page of its tree's rows: 64 MB of cache keeps them out of the
    // file system's path.
    db.exec("PRAGMA cache_size=-65536");
    db.exec("PRAGMA foreign_keys=ON");
    if (version != Version) upgrade(db);
    // Earlier versions of the program asked for auto-vacuum after the file was in WAL mode,
    // where it does not take: their removals left the pages free inside the file. Such a file
    // is rebuilt once to turn it on; when that fails (a full disk) it is used as it is.
    if (pragma(db, "PRAGMA auto_vacuum") == 0) {
        try {
            db.exec("PRAGMA auto_vacuum=INCREMENTAL");
            db.exec("VACUUM");
        } catch (const CatalogError&) {
        }
    }
    return Version;
}

}  // namespace catalog_schema
