// Catalog::importSnapshot: a snapshot made elsewhere becomes a scan of its host's folder.
#include "AppError.h"
#include "Catalog.h"
#include "CatalogSchema.h"
#include "FolderStore.h"
#include "InputFile.h"
#include "SnapshotReader.h"
#include "SnapshotText.h"
#include "VolumeIdentity.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <unordered_map>

namespace {

[[noreturn]] void refuse(const QString& file, qint64 line, const QString& what) {
    throw AppError(QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(what));
}

// A file's name and its fields. The `name` inside `fields` stays unset until the entry is stored,
// when it is pointed at the string here.
struct ImportedEntry {
    std::string name;
    StoredEntry fields;
};

struct ImportedFolder {
    std::string path;  // below the root, "" for the root
    StoredEntry self;
    std::vector<ImportedEntry> files;
    std::vector<std::string> subfolders;  // paths, in order met
};

std::string pathOf(const QJsonObject& o) {
    // The base64 form wins when both are given, as it can carry bytes that are no valid UTF-8.
    // "YS9i" gives "a/b".
    if (o.contains(u"path_base64"))
        return QByteArray::fromBase64(o.value(u"path_base64").toString().toLatin1()).toStdString();
    return o.value(u"path").toString().toUtf8().toStdString();
}

StoredEntry fieldsOf(const QJsonObject& o, bool folder, const QString& file, qint64 line) {
    StoredEntry e;
    // The root gets the Subfolder flag too, just as ScanRecorder marks the root of a walk.
    e.flags = folder ? entry_flags::Subfolder | entry_flags::IsFolder : 0;
    AttributeSet kinds;
    for (const QJsonValue& k : o.value(u"attributes").toArray()) {
        const QByteArray name = k.toString().toUtf8();
        const auto kind = snapshot::KindFromName(std::string_view(name.constData(), name.size()));
        // One unknown attribute refuses the whole snapshot, rather than storing an entry with a
        // kind left out.
        if (!kind) refuse(file, line, QStringLiteral("unknown attribute \"%1\"").arg(k.toString()));
        kinds.insert(*kind);
    }
    e.kinds = kinds.bits();
    e.size = static_cast<std::uint64_t>(o.value(u"size").toDouble());
    const QByteArray mtime = o.value(u"mtime").toString().toLatin1();
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    if (!snapshot::ParseTime(std::string_view(mtime.constData(), mtime.size()), &seconds, &nanoseconds))
        refuse(file, line, QStringLiteral("a time that cannot be read"));
    e.mtimeSeconds = seconds;
    e.mtimeNanoseconds = nanoseconds;
    e.dev = static_cast<std::uint64_t>(o.value(u"dev").toDouble());
    e.ino = static_cast<std::uint64_t>(o.value(u"ino").toDouble());
    return e;
}

// "a/b/c" gives "a/b". A path without a slash gives "", which is the key of the root folder.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The part after the last slash: "a/b/c" gives "c", and "a" stays "a".
std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The snapshot's options as the arguments of `vellomar-cli index`, kept with the scan.
QStringList argumentsOf(const QJsonObject& o) {
    // Absent options take their defaults, so an empty object gives --types none --numbering
    // continuous and nothing more.
    QStringList args;
    QStringList types;
    for (const QJsonValue& t : o.value(u"types").toArray()) types << t.toString();
    args << QStringLiteral("--types") << (types.isEmpty() ? QStringLiteral("none") : types.join(u','));
    if (!o.value(u"other_ext").toString().isEmpty())
        args << QStringLiteral("--other-ext") << o.value(u"other_ext").toString();
    QStringList allow;
    for (const QJsonValue& k : o.value(u"allow").toArray()) allow << k.toString();
    if (!allow.isEmpty()) args << QStringLiteral("--allow") << allow.join(u',');
    args << QStringLiteral("--numbering") << o.value(u"numbering").toString(QStringLiteral("continuous"));
    // Absent counts as true here, so the switch is added only when the snapshot says false.
    if (!o.value(u"subfolders").toBool(true)) args << QStringLiteral("--no-subfolders");
    if (o.value(u"strip_extension").toBool()) args << QStringLiteral("--strip-extension");
    if (o.value(u"show_attributes").toBool()) args << QStringLiteral("--show-attributes");
    // The type is tested first because toInt() gives 0 for an absent value, which would be
    // recorded as a depth of 0.
    if (o.value(u"max_depth").isDouble())
        args << QStringLiteral("--max-depth") << QString::number(o.value(u"max_depth").toInt());
    // Each pattern has a switch of its own, so a comma within a pattern stays part of it.
    for (const QJsonValue& p : o.value(u"exclude").toArray()) args << QStringLiteral("--exclude") << p.toString();
    return args;
}

}  // namespace

qint64 Catalog::importSnapshot(const QString& file, const std::atomic<bool>* stop) {
    return importSnapshot(QFile::encodeName(file), stop);
}

qint64 Catalog::importSnapshot(const QByteArray& name, const std::atomic<bool>* stop) {
    // Opened by its bytes (a name that is no UTF-8 has no exact text form), and read as the
    // diff reads: a FIFO or a pipe (<(ssh host cat snapshot)) waits for its writer, and a stop
    // ends the wait.
    const auto stopped = [stop] { return stop && stop->load(); };
    InputFile in(name, stopped, QStringLiteral("%1"));
    const QString& file = in.name();
    QJsonObject header;
    // The folders in file order. A folder is accepted only after its parent, so the first one is
    // the root and each parent has a lower index than its children.
    std::deque<ImportedFolder> folders;
    // The index in `folders` of each path met so far, with "" for the root.
    std::unordered_map<std::string, std::size_t> folderAt;
    struct Unreadable {
        QString reason;
        bool partial = false;
    };
    std::unordered_map<std::string, Unreadable> unreadable;
    bool summary = false;
    qint64 line = 0;
    ReadSnapshotLines(in, [&](std::string_view bytes) {
        // Blank lines are counted too, so that the number in a message is the line's place in the
        // file.
        ++line;
        if (bytes.size() > MaxSnapshotLine)
            refuse(file, line, QStringLiteral("the line is longer than 1 MiB, more than any snapshot record needs"));
        // Wraps the reader's bytes without copying them; `text` is not used after this call
        // returns.
        const QByteArray text = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (text.trimmed().isEmpty()) return;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (!doc.isObject()) refuse(file, line, QStringLiteral("not a JSON object (%1)").arg(error.errorString()));
        const QJsonObject o = doc.object();
        const QString type = o.value(u"type").toString();
        if (line == 1) {
            if (type != u"snapshot")
                refuse(file, line, QStringLiteral("no snapshot: the first object is not its header"));
            // A missing version reads as 0 and is refused with the others out of range.
            const int version = o.value(u"version").toInt();
            if (version < 1 || version > 2)
                refuse(file, line,
                       QStringLiteral("snapshot format version %1 is not one this program reads").arg(version));
            header = o;
        } else if (summary) {
            // The summary has to be the last object; only blank lines may follow it.
            refuse(file, line, QStringLiteral("an object after the summary"));
        } else if (type == u"folder") {
            ImportedFolder f;
            f.path = pathOf(o);
            // The root is written as "." but kept as "", which is what parentOf() gives for the
            // folders and files directly in it.
            if (f.path == ".") f.path.clear();
            f.self = fieldsOf(o, true, file, line);
            if (!f.path.empty()) {
                auto parent = folderAt.find(parentOf(f.path));
                if (parent == folderAt.end()) refuse(file, line, QStringLiteral("a folder before its parent folder"));
                // The path is noted with the parent here and entered in folderAt below, so each
                // subfolder listed can be looked up when the tree is stored.
                folders[parent->second].subfolders.push_back(f.path);
            } else if (!folders.empty()) {
                refuse(file, line, QStringLiteral("a second root folder"));
            }
            if (o.contains(u"unreadable"))
                unreadable.emplace(f.path, Unreadable{o.value(u"unreadable").toString(), o.value(u"partial").toBool()});
            // Taken before the push_back, when the size is still the index this folder is about to
            // get.
            folderAt.emplace(f.path, folders.size());
            folders.push_back(std::move(f));
        } else if (type == u"file") {
            const std::string path = pathOf(o);
            auto parent = folderAt.find(parentOf(path));
            if (parent == folderAt.end()) refuse(file, line, QStringLiteral("a file before its folder"));
            folders[parent->second].files.push_back(ImportedEntry{nameOf(path), fieldsOf(o, false, file, line)});
        } else if (type == u"summary") {
            summary = true;
        } else {
            refuse(file, line, QStringLiteral("an object of unknown type \"%1\"").arg(type));
        }
    });
    if (line == 0) throw AppError(QStringLiteral("%1: the file is empty").arg(file));
    // A snapshot that was cut off lacks its summary. It is refused here, before the database is
    // touched.
    if (!summary) throw AppError(QStringLiteral("%1: the snapshot is incomplete (no summary at its end)").arg(file));
    if (folders.empty()) throw AppError(QStringLiteral("%1: the snapshot has no root folder").arg(file));

    const QString root = header.value(u"root").toString();
    const QString host = header.value(u"host").toString();
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    const QByteArray started = header.value(u"started").toString().toLatin1();
    snapshot::ParseTime(std::string_view(started.constData(), started.size()), &seconds, &nanoseconds);

    // From here on an exception rolls everything back, so a failed import leaves no volume, tree
    // or half-filled scan behind. Being declared before the statements, the transaction is also
    // destroyed after them.
    Transaction t(*db_);
    // Nothing identifies the disk behind another machine's folder: the host and the folder do.
    Statement volume = db_->prepare(
        "INSERT INTO volume(key, kind, mount_point, host) VALUES (?1, 'path', ?2, ?3) "
        "ON CONFLICT(key) DO UPDATE SET mount_point = excluded.mount_point RETURNING id");
    // Host "nas" and root "/srv/data" give the key "path:nas:/srv/data". A later import with the
    // same two meets the conflict and gets the same volume.
    volume.bind(1, QStringLiteral("path:%1:%2").arg(host, root)).bind(2, root).bind(3, host);
    // RETURNING gives a row only for a row inserted or updated; the update on conflict is what
    // makes the id of an existing volume come back.
    volume.step();
    const qint64 volumeId = volume.integer(0);
    // The statement still stands on its returned row, and SQLite refuses a COMMIT while a writing
    // statement is unfinished.
    volume.reset();
    const qint64 treeId = treeFor(volumeId, std::string_view());
    // Asked before the new scan is inserted, so that the answer cannot be the new scan itself.
    const qint64 previous = latestScan(treeId);
    Statement insertScan = db_->prepare(
        "INSERT INTO scan(tree_id, origin, root_text, host, started_s, started_ns, arguments, root_dev, root_kinds, "
        "folders, files, bytes, unreadable) VALUES (?1, 'import', ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, 0, 0)");
    insertScan.bind(1, treeId)
        .bind(2, root)
        .bind(3, host)
        .bind(4, seconds)
        .bind(5, static_cast<std::int64_t>(nanoseconds));
    // Kept as a compact JSON array, such as ["--types","none","--numbering","continuous"], so an
    // argument with spaces or commas stays whole.
    insertScan.bind(
        6, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(argumentsOf(header.value(u"options").toObject())))
                                 .toJson(QJsonDocument::Compact)));
    // SQLite's integers are signed. The cast keeps all 64 bits, and compareWithinTree casts them
    // back when it reads root_dev.
    insertScan.bind(7, static_cast<std::int64_t>(folders.front().self.dev));
    insertScan.bind(8, AttributeSet::fromBits(folders.front().self.kinds).bits());
    insertScan.run();
    // Read before the store inserts anything, as a later insert on this connection would replace
    // the id.
    const qint64 scanId = db_->lastInsertId();

    FolderStore store(*db_, treeId, scanId, previous);
    // The node of folders[i] is nodes[i]. The root's is set at once, the others when their
    // parent's children are stored.
    std::vector<qint64> nodes(folders.size(), 0);
    nodes[0] = store.storeRoot(folders.front().self);
    std::vector<StoredEntry> files, subfolders;
    std::vector<std::string> names;
    std::vector<qint64> subfolderNodes;
    // Parents come first, so nodes[i] is known by the time i is reached. With "", "a" and "a/b",
    // step 0 sets nodes[1] and step 1 sets nodes[2].
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const ImportedFolder& f = folders[i];
        if (auto it = unreadable.find(f.path); it != unreadable.end())
            store.storeUnreadable(nodes[i], it->second.reason, it->second.partial);
        files.clear();
        subfolders.clear();
        names.clear();
        for (const ImportedEntry& e : f.files) {
            files.push_back(e.fields);
            // Points into `folders`, which no longer changes, so the view holds through
            // storeChildren().
            files.back().name = e.name;
        }
        // Room for all names at once: the entries point into these strings, and a short string
        // keeps its characters inside the object, so a reallocation would leave the views
        // dangling.
        names.reserve(f.subfolders.size());
        for (const std::string& p : f.subfolders) {
            names.push_back(nameOf(p));
            // A subfolder is stored from its own record, met later in the file than its parent's.
            // This is why the whole snapshot is read before anything is stored.
            StoredEntry e = folders[folderAt[p]].self;
            e.name = names.back();
            subfolders.push_back(e);
        }
        store.storeChildren(nodes[i], files, subfolders, subfolderNodes);
        // The nodes come back in the order of `subfolders`, which is that of f.subfolders; each is
        // filed under its folder's index for a later step.
        for (std::size_t k = 0; k < f.subfolders.size(); ++k) nodes[folderAt[f.subfolders[k]]] = subfolderNodes[k];
    }
    Statement finish =
        db_->prepare("UPDATE scan SET folders = ?2, files = ?3, bytes = ?4, unreadable = ?5 WHERE id = ?1");
    // The scan was inserted with zero counts; the real ones are known only now that every folder
    // is stored.
    finish.bind(1, scanId).bind(2, store.folders() - 1).bind(3, store.files()).bind(4, store.bytes());
    finish.bind(5, store.unreadable());
    finish.run();
    // Runs inside the transaction, so a failure here still undoes the whole import.
    store.finish();
    t.commit();
    return scanId;
}
