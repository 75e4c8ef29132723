#!/usr/bin/env python3
"""Makes a large catalog from a small one for the benchmarks: the first scan's tree copied
COPIES-1 times more in SQL (new trees of the same volume, each with a scan of its own, every
node and version copied, the copies' names put in the search index as an add puts them), as
COPIES disks of the same tree would give.

usage: bench/copy_catalog.py CATALOG COPIES
"""
import sqlite3, sys
db, copies = sys.argv[1], int(sys.argv[2])
c = sqlite3.connect(db)
c.execute("PRAGMA journal_mode=WAL"); c.execute("PRAGMA synchronous=NORMAL"); c.execute("PRAGMA cache_size=-262144")
tree, scan = c.execute("SELECT tree_id, id FROM scan ORDER BY id LIMIT 1").fetchone()
for k in range(1, copies):
    with c:
        t = c.execute("INSERT INTO tree(volume_id, root) SELECT volume_id, CAST(root || '/copy' || ? AS BLOB) "
                      "FROM tree WHERE id = ?", (k, tree)).lastrowid
        s = c.execute("INSERT INTO scan(tree_id, origin, root_text, host, started_s, started_ns, arguments, root_dev, "
                      "root_kinds, folders, files, bytes, unreadable) SELECT ?, origin, root_text || '/copy' || ?, host, "
                      "started_s, started_ns, arguments, root_dev, root_kinds, folders, files, bytes, unreadable "
                      "FROM scan WHERE id = ?", (t, k, scan)).lastrowid
        offset = c.execute("SELECT max(id) FROM node").fetchone()[0]
        c.execute("INSERT INTO node(id, tree_id, parent_id, name, display) SELECT id + ?1, ?2, parent_id + ?1, name, "
                  "display FROM node WHERE tree_id = ?3 ORDER BY id", (offset, t, tree))
        c.execute("INSERT INTO version(node_id, first_scan, seq, flags, kinds, size, mtime_s, mtime_ns, dev, "
                  "ino) SELECT v.node_id + ?1, ?2, v.seq, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, v.dev, "
                  "v.ino FROM version v JOIN node n ON n.id = v.node_id WHERE n.tree_id = ?3 AND v.first_scan <= ?4 "
                  "AND v.end_scan > ?4 ORDER BY v.node_id", (offset, s, tree, scan))
        c.execute("INSERT INTO name_index(rowid, display) SELECT id, display || '//' FROM node WHERE id > ? ORDER BY id",
                  (offset,))
c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
c.close()
