#!/usr/bin/env python3
"""The catalog against another reading of the same trees.

Python's own os calls read a tree made here (odd names, links that loop or lead nowhere, a
FIFO, a socket, extended attributes, a folder reached twice, a folder of many files), and
Python's sqlite3 reads the catalog file as docs/catalog.md describes it. What vellomar-cli
stored, lists, finds, compares, exports and removes must be what that reading says, by the rules the
README and docs/catalog.md give (breadth first, every real folder entered once, a link counting
by its target, the kinds of "How attributes are read on Linux").

usage: catalog_acceptance.py VELLOMAR_CLI
"""
import base64
import json
import os
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
failures = []

# version.kinds bits (docs/catalog.md)
READ_ONLY, HIDDEN, SYSTEM, DIRECTORY, ARCHIVE, NORMAL, SPARSE, NOT_INDEXED = 0, 1, 2, 3, 4, 6, 8, 12
UNRESOLVED_KINDS = 0x7FFF  # a link that leads nowhere: every kind, so no filter admits it
ALLOW_ALL = "readonly,archive,normal,hidden,system,sparse,compressed,encrypted,notindexed"


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def cli(*args, expect=(0,)):
    run = subprocess.run([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    check(run.returncode in expect, f"{args}: status {run.returncode}, {run.stderr.decode(errors='replace')}")
    return run.stdout


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def set_xattr(path, name, value):
    try:
        os.setxattr(path, name, value)
        return True
    except OSError:  # a file system without user attributes: that case is left out
        return False


def make_tree(base):
    root = os.path.join(base, b"tree")
    outside = os.path.join(base, b"outside")
    j = lambda *p: os.path.join(root, *p)
    write(j(b"a.txt"), b"alpha")
    write(j(b"Report.DOC"), b"report")
    write(j("年度报告.doc".encode()), "中文".encode())
    write(j("会议纪要 2024.txt".encode()), b"minutes")
    write(j(b"bad\xff\xfename.txt"))
    write(j(b"line\nbreak.txt"))
    write(j(b"<b>bold&amp;.html"))
    write(j(b"-dash.txt"))
    write(j("Café.txt".encode()))
    write(j(b".profile"))
    write(j(b".hidden"), b"listed.txt\n")
    write(j(b"listed.txt"))
    write(j(b"ro.txt"), b"fixed")
    os.chmod(j(b"ro.txt"), 0o444)
    os.mkfifo(j(b"pipe"))
    s = socket.socket(socket.AF_UNIX)
    s.bind(j(b"sock"))
    s.close()
    with open(j(b"sparse.bin"), "wb") as f:
        f.truncate(1 << 20)
    write(j(b"noindex.txt"), b"x")
    xattrs = set_xattr(j(b"noindex.txt"), "user.xdg.robots.index", b"false")
    write(j(b"nobackup.txt"), b"x")
    xattrs = set_xattr(j(b"nobackup.txt"), "user.xdg.robots.backup", b"false") and xattrs
    os.symlink(b"a.txt", j(b"link-a"))
    os.symlink(b"nowhere", j(b"dangling"))
    os.symlink(b"loop2", j(b"loop1"))
    os.symlink(b"loop1", j(b"loop2"))
    os.symlink(b".", j(b"self"))  # the root again: listed, not entered
    os.symlink(b"../outside", j(b"out"))  # a folder outside the tree: entered through the link
    write(j(b"sub", b"s.txt"), b"s")
    write(j(b"sub", b"deeper", b"d.txt"), b"d")
    os.symlink(b"../..", j(b"sub", b"deeper", b"back"))  # a folder on its own path
    os.makedirs(j(b"d1"))
    os.symlink(b"../sub", j(b"d1", b"to-sub"))  # sub again, one level down: listed, not entered
    os.makedirs(j(b"empty"))
    write(j(b".secret", b"inside.txt"))
    write(j(b"d1", b"d2", b"d3", b"d4", b"leaf.txt"), b"leaf")
    for i in range(150):  # more than the catalog stores in one statement
        write(j(b"many", b"f%d.txt" % i), b"%d" % i)
    write(os.path.join(outside, b"in", b"o.txt"), b"o")
    return root, xattrs


def hidden_names(folder):
    try:
        with open(os.path.join(folder, b".hidden"), "rb") as f:
            return {line.rstrip(b"\r") for line in f.read().split(b"\n") if line}
    except OSError:
        return set()


def xattr_false(path, name):
    try:
        return os.getxattr(path, name).strip().lower() == b"false"
    except OSError:
        return False


def kinds_of(path, name, st, hidden):
    k = 0
    mode = st.st_mode
    folder, regular = stat.S_ISDIR(mode), stat.S_ISREG(mode)
    if not folder and not mode & stat.S_IWUSR:
        k |= 1 << READ_ONLY
    if name.startswith(b".") or name in hidden:
        k |= 1 << HIDDEN
    if not folder and not regular:
        k |= 1 << SYSTEM
    if folder:
        k |= 1 << DIRECTORY
    if regular and not xattr_false(path, "user.xdg.robots.backup"):
        k |= 1 << ARCHIVE
    if regular and st.st_blocks * 512 < st.st_size:
        k |= 1 << SPARSE
    if xattr_false(path, "user.xdg.robots.index"):
        k |= 1 << NOT_INDEXED
    if not folder and k == 0:
        k |= 1 << NORMAL
    return k


back_links = set()  # links to a folder on their own path: the index lists them nowhere


def read_tree(root):
    """Every entry under root, breadth first, as {relative path: fields}: each real folder
    (device, inode) entered once, at the first path the walk reaches it by."""
    st = os.stat(root)
    tree = {b"": dict(folder=True, size=st.st_size, mtime=st.st_mtime_ns, dev=st.st_dev, ino=st.st_ino,
                      kinds=kinds_of(root, os.path.basename(root), st, set()))}
    entered = {(st.st_dev, st.st_ino)}
    queue = [(b"", ((st.st_dev, st.st_ino),))]  # a folder and the folders on its path
    while queue:
        rel, chain = queue.pop(0)
        folder = os.path.join(root, rel) if rel else root
        hidden = hidden_names(folder)
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            child = rel + b"/" + name if rel else name
            try:
                st = os.stat(path)  # a link counts by its target
            except OSError:
                tree[child] = dict(folder=False, size=0, mtime=0, dev=0, ino=0, kinds=UNRESOLVED_KINDS)
                continue
            is_folder = stat.S_ISDIR(st.st_mode)
            tree[child] = dict(folder=is_folder, size=st.st_size, mtime=st.st_mtime_ns, dev=st.st_dev,
                               ino=st.st_ino, kinds=kinds_of(path, name, st, hidden))
            key = (st.st_dev, st.st_ino)
            if is_folder and key in chain:
                back_links.add(child)
            if is_folder and key not in entered:
                entered.add(key)
                queue.append((child, chain + (key,)))
    return tree


def stored_scan(catalog, scan):
    """The entries of a scan as the catalog file holds them (docs/catalog.md), and the scan's row."""
    db = sqlite3.connect(f"file:{catalog}?mode=ro", uri=True)
    row = db.execute("SELECT tree_id, root_dev, root_kinds, folders, files, bytes FROM scan WHERE id = ?",
                     (scan,)).fetchone()
    tree_id, root_dev = row[0], row[1]
    nodes = {}
    for nid, parent, name, display, flags, kinds, size, ms, mns, dev, ino in db.execute(
            "SELECT n.id, n.parent_id, n.name, n.display, v.flags, v.kinds, v.size, v.mtime_s, v.mtime_ns, "
            "v.dev, v.ino FROM node n JOIN version v ON v.node_id = n.id "
            "WHERE n.tree_id = ? AND v.first_scan <= ? AND v.end_scan > ?",
            (tree_id, scan, scan)):
        nodes[nid] = (parent, bytes(name), display, dict(
            folder=bool(flags & 1), size=size, mtime=ms * 10**9 + mns, dev=root_dev if dev is None else dev,
            ino=ino, kinds=kinds))
    db.close()
    paths = {}

    def path_of(nid):
        if nid not in paths:
            parent, name = nodes[nid][0], nodes[nid][1]
            if parent is None:
                paths[nid] = b""
            else:
                above = path_of(parent)
                paths[nid] = above + b"/" + name if above else name
        return paths[nid]

    entries, displays = {}, {}
    for nid, (_, _, display, fields) in nodes.items():
        entries[path_of(nid)] = fields
        displays[path_of(nid)] = display
    return entries, displays, dict(zip(("tree", "root_dev", "root_kinds", "folders", "files", "bytes"), row))


def shown(name):
    """The display text of a name: UTF-8, each invalid byte and each control, line separator
    or bidirectional control shown as U+FFFD."""
    text = name.decode("utf-8", errors="replace")
    return "".join("\ufffd" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in "\u2028\u2029" or
                   0x202A <= ord(c) <= 0x202E or 0x2066 <= ord(c) <= 0x2069 else c for c in text)


def compare_scan(what, reading, catalog, scan):
    entries, displays, row = stored_scan(catalog, scan)
    missing = sorted(set(reading) - set(entries))
    extra = sorted(set(entries) - set(reading))
    check(not missing, f"{what}: not in the catalog: {missing[:10]}")
    check(not extra, f"{what}: in the catalog only: {extra[:10]}")
    for path in sorted(set(reading) & set(entries)):
        want, got = dict(reading[path]), dict(entries[path])
        if path == b"":  # the root's kinds are the scan's
            want.pop("kinds"), got.pop("kinds")
            check(row["root_kinds"] == reading[b""]["kinds"],
                  f"{what}: root kinds {row['root_kinds']} != {reading[b'']['kinds']}")
        check(got == want, f"{what}: {path!r}: catalog {got} != read {want}")
        if path:
            check(displays[path] == shown(os.path.basename(path)),
                  f"{what}: {path!r} displayed {displays[path]!r}")
    files = [f for p, f in reading.items() if p and not f["folder"]]
    check(row["files"] == len(files), f"{what}: {row['files']} files stored, {len(files)} read")
    check(row["bytes"] == sum(f["size"] for f in files), f"{what}: bytes {row['bytes']}")
    check(row["folders"] == sum(1 for p, f in reading.items() if p and f["folder"]), f"{what}: folders")


def check_search(catalog, root, reading, scan):
    """Each text finds the entries whose display name holds it, folding Latin letters."""
    root_text = root.decode()
    names = {p: shown(os.path.basename(p)) for p in reading if p}
    for words in (["报告"], ["报"], ["a"], ["Re"], ["TXT"], ["txt", "f1"], ["<b>"], ["&amp;"], ["É"],
                  ["café"], ["会议", "2024"], ["%"], ["zzz"], ["\n"], ["break"], ["loop"]):
        want = sorted(p for p, n in names.items() if all(w.casefold() in n.casefold() for w in words))
        out = cli("catalog", "search", *words, "--scan", str(scan), "--limit", "100000", "--format", "jsonl",
                  "--catalog", catalog)
        hits = [json.loads(line) for line in out.splitlines()]
        # JSON Lines carry the names' text exactly (a line break escaped), U+FFFD for bytes that
        # are no UTF-8; lines show what the index lines show, one hit a line.
        got = sorted(h["path"][len(root_text) + 1:].encode() for h in hits)
        want_text = sorted(p.decode(errors="replace").encode() for p in want)
        check(got == want_text, f"search {words}: {got[:8]} != {want_text[:8]}")
        lines = cli("catalog", "search", *words, "--scan", str(scan), "--limit", "100000", "--catalog", catalog)
        got = sorted(line.split(b"\t", 2)[-1][len(root) + 1:] for line in lines.splitlines())
        want_text = sorted(shown(p).encode() for p in want)
        check(got == want_text, f"search {words}, lines: {got[:8]} != {want_text[:8]}")
        for h in hits:
            rel = h["path"][len(root_text) + 1:]
            entry = next((reading[p] for p in want if p.decode(errors="replace") == rel), None)
            if entry:
                check(h["type"] == ("folder" if entry["folder"] else "file"), f"search {words}: {rel} type")
                if not entry["folder"]:
                    check(h["size"] == entry["size"], f"search {words}: {rel} size")
    # A text that is no UTF-8 is looked for as bytes.
    out = cli("catalog", "search", b"\xff\xfe", "--scan", str(scan), "--format", "jsonl", "--catalog", catalog)
    check(len(out.splitlines()) == 1, f"search of bytes: {out!r}")


def check_list(catalog, root, readings):
    """catalog list: the tree's volume online, its scans with the counts of each reading."""
    out = [json.loads(line) for line in cli("catalog", "list", "--scans", "--format", "jsonl", "--catalog", catalog)
           .splitlines()]
    volumes = [d for d in out if d["type"] == "volume"]
    scans = [d for d in out if d["type"] == "scan"]
    if not check(len(volumes) == 1 and len(scans) == len(readings), f"list: {out}"):
        return
    for scan, reading in zip(scans, readings):
        files = [f for p, f in reading.items() if p and not f["folder"]]
        want = dict(root=root.decode(), files=len(files), bytes=sum(f["size"] for f in files),
                    folders=sum(1 for p, f in reading.items() if p and f["folder"]), unreadable=0, origin="add")
        got = {k: scan[k] for k in want}
        check(got == want, f"list, scan {scan['id']}: {got} != {want}")
    latest = want
    v = volumes[0]
    check(v["online"] is True and v["scans"] == len(readings), f"list, volume: {v}")
    check(v["files"] == latest["files"] and v["bytes"] == latest["bytes"], f"list, volume's latest scan: {v}")


def expected_diff(a, b):
    """vellomar-cli diff's rules over two readings: files only; the same device, inode and
    size under another path is a move; otherwise what one lacks is added or removed."""
    fa = {p: f for p, f in a.items() if p and not f["folder"]}
    fb = {p: f for p, f in b.items() if p and not f["folder"]}
    only_a = {p for p in fa if p not in fb}
    only_b = {p for p in fb if p not in fa}
    moved = {}
    by_identity = {(f["dev"], f["ino"], f["size"]): p for p, f in fa.items() if p in only_a}
    for p in sorted(only_b):
        f = fb[p]
        src = by_identity.get((f["dev"], f["ino"], f["size"]))
        if src is not None and src in only_a and f["kinds"] != UNRESOLVED_KINDS:
            moved[p] = src
            only_a.discard(src)
    changed = {}
    for p in fa.keys() & fb.keys():
        fields = [name for name, key in (("size", "size"), ("mtime", "mtime"), ("attributes", "kinds"))
                  if fa[p][key] != fb[p][key]]
        if fields:
            changed[p] = fields
    return dict(added=sorted(only_b - set(moved)), removed=sorted(only_a), moved=moved, changed=changed,
                unchanged=len(fa.keys() & fb.keys()) - len(changed))


def check_diff(catalog, first, second, a, b):
    want = expected_diff(a, b)
    run = subprocess.run([CLI, "catalog", "diff", str(first), str(second), "--format", "jsonl", "--catalog", catalog],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    check(run.returncode == 1, f"diff: status {run.returncode}")
    got = dict(added=[], removed=[], moved={}, changed={})
    summary = {}
    for line in run.stdout.splitlines():
        d = json.loads(line)
        if "summary" in d:
            summary = d["summary"]
            continue
        path = d["path"].encode()
        if d["change"] in ("added", "removed"):
            got[d["change"]].append(path)
        elif d["change"] == "moved":
            got["moved"][path] = d["from"].encode()
        elif d["change"] == "changed":
            got["changed"][path] = d["fields"]
    for key in ("added", "removed", "moved", "changed"):
        mine = sorted(got[key]) if isinstance(got[key], list) else got[key]
        check(mine == want[key], f"diff {key}: catalog {mine} != read {want[key]}")
    check(summary.get("unchanged") == want["unchanged"], f"diff unchanged: {summary} != {want['unchanged']}")


def check_offline_export(catalog, scan, reading):
    """A scan exported after its tree changed lists the files as they were then."""
    out = cli("catalog", "export", str(scan), "--allow", ALLOW_ALL, "--format", "jsonl", "--catalog", catalog)
    files = {}
    for line in out.splitlines():
        d = json.loads(line)
        if d.get("type") == "file":
            files[base64.b64decode(d["path_base64"]) if "path_base64" in d else d["path"].encode()] = d
    want = {p: f for p, f in reading.items() if p and not f["folder"] and f["kinds"] != UNRESOLVED_KINDS}
    check(sorted(files) == sorted(want), f"export of scan {scan}: {sorted(set(files) ^ set(want))[:10]}")
    for p in set(files) & set(want):
        check(files[p]["size"] == want[p]["size"] and files[p]["ino"] == want[p]["ino"],
              f"export of scan {scan}: {p!r}")


def change_tree(root):
    j = lambda *p: os.path.join(root, *p)
    write(j(b"a.txt"), b"alpha grown")
    os.unlink(j(b"Report.DOC"))
    write(j(b"new.txt"), b"new")
    os.rename(j(b"sub", b"s.txt"), j(b"sub", b"s-renamed.txt"))
    os.rename(j(b"d1", b"d2"), j(b"d1", b"d2x"))  # a renamed folder moves what is in it
    os.chmod(j(b"ro.txt"), 0o644)
    st = os.stat(j("年度报告.doc".encode()))
    os.utime(j("年度报告.doc".encode()), ns=(st.st_atime_ns, st.st_mtime_ns + 10**9))
    write(j(b"many", b"f7.txt"), b"seven, longer")
    os.unlink(j(b"many", b"f20.txt"))


def main():
    with tempfile.TemporaryDirectory(prefix="vellomar-acceptance-") as base_text:
        base = base_text.encode()
        root, xattrs = make_tree(base)
        catalog = os.path.join(base, b"catalog.sqlite").decode()
        first_reading = read_tree(root)
        cli("catalog", "add", root, "-q", "--catalog", catalog)
        compare_scan("scan 1", first_reading, catalog, 1)
        check_search(catalog, root, first_reading, 1)
        if not xattrs:
            print("note: no user extended attributes here; the not-indexed and no-backup cases were not made")

        change_tree(root)
        second_reading = read_tree(root)
        cli("catalog", "add", root, "-q", "--catalog", catalog)
        compare_scan("scan 2", second_reading, catalog, 2)
        compare_scan("scan 1 after scan 2", first_reading, catalog, 1)
        check_diff(catalog, 1, 2, first_reading, second_reading)
        check_list(catalog, root, [first_reading, second_reading])
        check_offline_export(catalog, 1, first_reading)

        cli("catalog", "remove", "1", "--catalog", catalog)
        compare_scan("scan 2 after removing scan 1", second_reading, catalog, 2)
        db = sqlite3.connect(f"file:{catalog}?mode=ro", uri=True)
        nodes = db.execute("SELECT count(*) FROM node").fetchone()[0]
        versions = db.execute("SELECT count(*) FROM version").fetchone()[0]
        free = db.execute("PRAGMA freelist_count").fetchone()[0]
        db.close()
        check(free == 0, f"after removing scan 1: {free} pages left free inside the file")
        check(nodes == len(second_reading) and versions == len(second_reading),
              f"after removing scan 1: {nodes} nodes, {versions} versions for {len(second_reading)} entries")

        # A snapshot made by the index and imported: a scan of what its run admitted (every
        # folder, the files of every kind but links that lead nowhere).
        snapshot = os.path.join(base, b"snapshot.jsonl")
        cli("index", root, "-q", "--allow", ALLOW_ALL, "--format", "jsonl", "-o", snapshot)
        cli("catalog", "import", snapshot, "-q", "--catalog", catalog)
        db = sqlite3.connect(f"file:{catalog}?mode=ro", uri=True)
        imported = db.execute("SELECT max(id) FROM scan").fetchone()[0]
        db.close()
        admitted = {p: f for p, f in second_reading.items()
                    if (f["folder"] or f["kinds"] != UNRESOLVED_KINDS) and p not in back_links}
        compare_scan("imported snapshot", admitted, catalog, imported)

    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failures" if failures else "the catalog agrees with the trees as read")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
