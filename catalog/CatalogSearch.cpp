// Catalog::search: names (or paths) holding every word, in the chosen scans.
#include "Catalog.h"
#include "NodePaths.h"
#include "CatalogSchema.h"
#include "PathServices.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace {

// The trigram index finds words of three characters or more; shorter ones are matched by
// reading the names of the tree.
constexpr qsizetype TrigramLength = 3;

qsizetype characters(const QString& word) { return word.toUcs4().size(); }

// An FTS5 query of the words: every trigram of each, each a quoted string (a quote in it
// doubled), so that no word is read as FTS syntax. The index keeps no positions (a third
// smaller and quicker to fill), so it gives the names holding all the trigrams; the names
// are then checked for the words themselves.
QString matchExpression(const QStringList& words) {
    QStringList terms;
    for (const QString& w : words) {
        const QList<uint> points = w.toUcs4();
        for (qsizetype i = 0; i + TrigramLength <= points.size(); ++i) {
            QString t = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), TrigramLength);
            t.replace(u'"', QStringLiteral("\"\""));
            t = u'"' + t + u'"';
            if (!terms.contains(t)) terms << t;
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

QString asciiLower(const QString& w) {
    QString out = w;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return out;
}

// A LIKE pattern for names holding the word (LIKE folds ASCII letters as the search does).
QString likePattern(const QString& word) {
    QString out = QStringLiteral("%");
    for (const QChar c : word) {
        if (c == u'%' || c == u'_' || c == u'\\') out += u'\\';
        out += c;
    }
    return out + u'%';
}

// A word whose characters the index folds as the search does: Latin letters to lower case,
// the rest (Chinese, digits, marks) unchanged. Other letters with case take the slow path.
bool foldsAlike(const QString& word) {
    for (const char32_t c : word.toUcs4())
        if (c >= 0x80 && (QChar::toLower(c) != c || QChar::toUpper(c) != c || QChar::toCaseFolded(c) != c))
            return false;
    return true;
}

// Enough names hold a word found in more than this many (per trigram): reading names in
// order finds the first hits soon enough.
constexpr qint64 CandidateLimit = 100000;

// The nodes whose names may hold every one of the short words, from the search index's
// vocabulary: each character of an indexed name begins a trigram, so the names holding a word
// of one or two characters are those of the trigrams that begin with it. Sorted; nullopt when
// every word is common (then reading the names is as quick).
std::optional<std::vector<qint64>> shortWordCandidates(SqliteConnection& db, const QStringList& words) {
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.name_vocab USING fts5vocab(main, name_index, instance)");
    Statement s = db.prepare("SELECT doc FROM temp.name_vocab WHERE term >= ?1 AND term < ?2 LIMIT ?3");
    std::optional<std::vector<qint64>> result;
    for (const QString& w : words) {
        const QByteArray low = asciiLower(w).toUtf8();
        QByteArray above = low;  // the first text after every one that starts with the word
        above.back() = static_cast<char>(static_cast<unsigned char>(above.back()) + 1);  // no UTF-8 byte is 0xFF
        s.bind(1, std::string_view(low.constData(), static_cast<std::size_t>(low.size())))
            .bind(2, std::string_view(above.constData(), static_cast<std::size_t>(above.size())))
            .bind(3, CandidateLimit + 1);
        std::vector<qint64> docs;
        while (s.step()) docs.push_back(s.integer(0));
        s.reset();
        if (static_cast<qint64>(docs.size()) > CandidateLimit) continue;
        std::sort(docs.begin(), docs.end());
        docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
        if (result) {
            std::vector<qint64> both;
            std::set_intersection(result->begin(), result->end(), docs.begin(), docs.end(), std::back_inserter(both));
            docs.swap(both);
        }
        result = std::move(docs);
    }
    return result;
}

bool holdsAll(const QString& text, const QStringList& words) {
    for (const QString& w : words)
        if (!text.contains(w, Qt::CaseInsensitive)) return false;
    return true;
}

bool holdsAllBytes(std::string_view bytes, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (bytes.find(w) == std::string_view::npos) return false;
    return true;
}

struct Tree {
    qint64 id, volumeId, scanId;
    std::string rootBytes;
};

}  // namespace

SearchPage Catalog::search(const SearchQuery& q, const SearchKey& after) {
    const ReadTransaction snapshot(*db_);
    std::vector<Tree> trees;
    {
        Statement s = db_->prepare(
            "SELECT t.id, t.volume_id, s.id, s.root_text FROM tree t JOIN scan s ON s.tree_id = t.id "
            "WHERE (?1 IS NULL OR t.volume_id = ?1) AND (CASE WHEN ?2 IS NULL "
            "THEN s.id = (SELECT max(id) FROM scan WHERE tree_id = t.id) ELSE s.id = ?2 END) "
            "ORDER BY t.volume_id, t.id");
        if (q.volume) s.bind(1, *q.volume);
        if (q.scan) s.bind(2, *q.scan);
        while (s.step()) trees.push_back(Tree{s.integer(0), s.integer(1), s.integer(2), std::string(s.blob(3))});
    }
    std::map<qint64, CatalogVolume> volumeById;
    for (CatalogVolume& v : volumes()) volumeById.emplace(v.id, std::move(v));

    QStringList words;
    for (const QString& w : q.words)
        if (!w.isEmpty()) words << w;
    const QString match = q.wholePath ? QString() : matchExpression(words);
    const bool filtered = q.minSize || q.maxSize || q.newer || q.older || q.types;
    constexpr const char* Fields =
        "SELECT n.id, n.parent_id, n.name, n.display, v.flags, v.kinds, v.size, v.mtime_s, "
        "v.mtime_ns FROM ";
    Statement byIndex = db_->prepare(
        std::string(Fields) +
        "name_index f JOIN node n ON n.id = f.rowid JOIN version v ON v.node_id = n.id AND v.first_scan <= ?2 "
        "AND v.end_scan > ?2 WHERE name_index MATCH ?3 AND f.rowid > ?4 AND n.tree_id = ?1 ORDER BY f.rowid");
    // Names are read in SQL, the version looked up only for those holding the word (ASCII
    // letters folded in both, as LIKE folds them).
    Statement byScan = db_->prepare(std::string(Fields) +
                                    "node n JOIN version v ON v.node_id = n.id AND v.first_scan <= ?2 AND "
                                    "v.end_scan > ?2 WHERE n.tree_id = ?1 AND n.id > ?4 "
                                    "AND (?5 IS NULL OR n.display LIKE ?5 ESCAPE '\\') ORDER BY n.id");
    QString shortWord;
    bool allShort = !words.isEmpty() && !q.wholePath;
    bool foldable = true;
    for (const QString& w : words) {
        if (characters(w) >= TrigramLength) {
            allShort = false;
        } else if (!q.wholePath) {
            // LIKE folds ASCII letters alone: a word with another letter with case ("É") is
            // left to the check of each name, which folds every letter.
            if (foldsAlike(w))
                shortWord = likePattern(w);
            else
                foldable = false;
        }
    }
    // Only short words: the few names that may hold them, when the index can tell.
    std::optional<std::vector<qint64>> candidates;
    std::unordered_map<qint64, std::vector<qint64>> candidatesByTree;
    if (allShort && foldable && schema_ >= catalog_schema::PaddedNameIndex)
        candidates = shortWordCandidates(*db_, words);
    if (candidates) {
        Statement treeOf = db_->prepare("SELECT tree_id FROM node WHERE id = ?1");
        for (const Tree& tree : trees) candidatesByTree.emplace(tree.id, std::vector<qint64>{});
        for (const qint64 id : *candidates) {
            treeOf.bind(1, id);
            if (treeOf.step()) {
                auto it = candidatesByTree.find(treeOf.integer(0));
                if (it != candidatesByTree.end()) it->second.push_back(id);
            }
            treeOf.reset();
        }
    }
    Statement byId = db_->prepare(std::string(Fields) +
                                  "node n JOIN version v ON v.node_id = n.id AND v.first_scan <= ?2 AND "
                                  "v.end_scan > ?2 WHERE n.id = ?4 AND n.tree_id = ?1");

    SearchPage page;
    // Takes the row if it is a hit; true when the page is full.
    auto take = [&](Statement& s, const Tree& tree, const CatalogVolume& volume, NodePaths& paths,
                    std::size_t order) {
        const qint64 node = s.integer(0);
        const int flags = static_cast<int>(s.integer(4));
        const bool folder = flags & entry_flags::Subfolder;
        if (s.isNull(1)) return false;  // the root itself
        std::string path;
        if (q.wholePath) {
            path = paths.child(s.integer(1), s.blob(2));
            if (folder) paths.remember(node, path);
            if (!holdsAll(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), words) ||
                !holdsAllBytes(path, q.byteWords))
                return false;
        } else if (!holdsAll(s.text(3), words) || !holdsAllBytes(s.blob(2), q.byteWords)) {
            return false;
        }
        if (flags & (entry_flags::Missing | entry_flags::TooLong)) return false;
        const auto size = static_cast<std::uint64_t>(s.integer(6));
        const qint64 mtime = s.integer(7);
        if (filtered) {
            if (folder) return false;
            if ((q.minSize && size < *q.minSize) || (q.maxSize && size > *q.maxSize)) return false;
            if ((q.newer && mtime < *q.newer) || (q.older && mtime >= *q.older)) return false;
            if (q.types && !q.types->AllFiles && !MatchesFileType(*q.types, paths::ExtensionOf(s.text(3))))
                return false;
        }
        SearchHit hit;
        hit.volumeId = tree.volumeId;
        hit.scanId = tree.scanId;
        hit.nodeId = node;
        hit.volumeLabel = !volume.label.isEmpty()  ? volume.label
                          : !volume.uuid.isEmpty() ? volume.uuid
                                                   : volume.source;
        hit.online = volume.online;
        hit.folder = folder;
        hit.rootBytes = tree.rootBytes;
        hit.rootText = QString::fromUtf8(tree.rootBytes.data(), static_cast<qsizetype>(tree.rootBytes.size()));
        hit.path = q.wholePath ? std::move(path) : paths.child(s.integer(1), s.blob(2));
        hit.size = size;
        hit.mtimeSeconds = mtime;
        hit.mtimeNanoseconds = static_cast<quint32>(s.integer(8));
        hit.kinds = static_cast<quint16>(s.integer(5));
        page.hits.push_back(std::move(hit));
        if (static_cast<qint64>(page.hits.size()) < q.limit) return false;
        page.next = SearchKey{static_cast<qint64>(order), node};
        return true;
    };
    for (std::size_t order = static_cast<std::size_t>(after.treeOrder); order < trees.size(); ++order) {
        const Tree& tree = trees[order];
        const CatalogVolume& volume = volumeById[tree.volumeId];
        NodePaths paths(*db_);
        const qint64 from = order == static_cast<std::size_t>(after.treeOrder) ? after.nodeId : 0;
        if (candidates) {
            for (const qint64 id : candidatesByTree[tree.id]) {
                if (id <= from) continue;
                byId.bind(1, tree.id).bind(2, tree.scanId).bind(4, id);
                const bool full = byId.step() && take(byId, tree, volume, paths, order);
                byId.reset();
                if (full) return page;
            }
            continue;
        }
        Statement& s = match.isEmpty() ? byScan : byIndex;
        s.bind(1, tree.id).bind(2, tree.scanId).bind(4, from);
        if (!match.isEmpty()) s.bind(3, match);
        if (match.isEmpty() && !shortWord.isEmpty()) s.bind(5, shortWord);
        while (s.step()) {
            if (take(s, tree, volume, paths, order)) {
                s.reset();
                return page;
            }
        }
        s.reset();
    }
    return page;
}
