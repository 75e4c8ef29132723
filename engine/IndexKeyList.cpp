/*
 * Keeps one small record per key and joins folder and name only when a key is read. beginFolder()
 * must come before the paths and header of its folder, since both take the folder begun last.
 * Names point either into texts_ or into another list's blocks, which pinned_ keeps alive. While a
 * page is set, count() and at() answer from it instead of the records.
 */
#include "IndexKeyList.h"
#include "IndexLines.h"

qsizetype IndexKeyList::count() const { return page_ ? page_->count() : static_cast<qsizetype>(keys_.size()); }

QString IndexKeyList::at(qsizetype i) const {
    if (page_) {
        TextStage line;
        page_->appendLine(i, line);
        return line.view().toString();
    }
    // `i` is not checked here, so it must lie in 0 to count() - 1; pathAt() checks it first.
    const Key& k = keys_[static_cast<std::size_t>(i)];
    const QStringView name(k.name, static_cast<qsizetype>(k.length));
    if (k.folder == NoFolder || isHeader(k)) return name.toString();
    const QStringView folder = folders_.at(static_cast<qsizetype>(k.folder));
    QString key;
    key.reserve(folder.size() + name.size());
    key += folder;
    key += name;
    return key;
}

QStringList IndexKeyList::toStringList() const {
    QStringList out;
    out.reserve(count());
    for (qsizetype i = 0; i < count(); ++i) out.append(at(i));
    return out;
}

// Each key becomes its own text with no folder, so pathAt() is empty for it even when it reads
// like a path.
IndexKeyList IndexKeyList::fromStringList(const QStringList& keys) {
    IndexKeyList list;
    for (const QString& k : keys) list.append(k);
    return list;
}

IndexKeyList::Key IndexKeyList::own(QStringView text, std::uint32_t folder) {
    texts_.append(text);
    // The view stays good while texts_ grows, because appending to an IndexList never moves stored
    // text.
    const QStringView stored = texts_.at(texts_.count() - 1);
    return Key{stored.utf16(), static_cast<std::uint32_t>(stored.size()), folder};
}

std::uint32_t IndexKeyList::currentFolder() const {
    // A path before any folder has none: it is then its own text.
    return folders_.isEmpty() ? NoFolder : static_cast<std::uint32_t>(folders_.count() - 1);
}

void IndexKeyList::append(QStringView key) { keys_.push_back(own(key, NoFolder)); }

void IndexKeyList::insert(qsizetype pos, QStringView key) { keys_.insert(keys_.begin() + pos, own(key, NoFolder)); }

void IndexKeyList::beginFolder(QStringView folderWithSlash) { folders_.append(folderWithSlash); }

// A header's key names the shared "Directory" text itself, which no copied or pointed-into
// name ever is, so it needs no flag of its own.
bool IndexKeyList::isHeader(const Key& k) { return k.name == index_lines::KeyDirectory; }

void IndexKeyList::insertHeader(qsizetype pos) {
    const QStringView text(index_lines::KeyDirectory);
    // The name must stay the shared pointer: isHeader() compares addresses, so a copy through
    // own() would no longer count as a header.
    keys_.insert(keys_.begin() + pos, Key{text.utf16(), static_cast<std::uint32_t>(text.size()), currentFolder()});
}

QString IndexKeyList::pathAt(qsizetype i) const {
    if (page_ || i < 0 || i >= count()) return {};
    const Key& k = keys_[static_cast<std::size_t>(i)];
    if (k.folder == NoFolder) return {};
    if (!isHeader(k)) return at(i);
    QString folder = folders_.at(static_cast<qsizetype>(k.folder)).toString();
    // "/a/b/" gives "/a/b", while the root "/" has size 1 and stays whole.
    if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder;
}

void IndexKeyList::appendPath(QStringView name, const IndexList& owner, qsizetype line) {
    const std::shared_ptr<char16_t[]>& block = owner.blockOf(line);
    // Names arrive line after line, so a block is pinned once when the owner moves on to it.
    if (pinned_.empty() || pinned_.back() != block) pinned_.push_back(block);
    keys_.push_back(Key{name.utf16(), static_cast<std::uint32_t>(name.size()), currentFolder()});
}

void IndexKeyList::appendPath(QStringView name) { keys_.push_back(own(name, currentFolder())); }

void IndexKeyList::clear() {
    keys_.clear();
    keys_.shrink_to_fit();
    folders_.clear();
    texts_.clear();
    // Letting go of the blocks lets their owner reuse them: its clearKeepingMemory() drops a block
    // that is still shared.
    pinned_.clear();
    pinned_.shrink_to_fit();
    page_.reset();
}

void IndexKeyList::setPage(std::unique_ptr<const LinePage> page) {
    clear();
    page_ = std::move(page);
}

std::size_t IndexKeyList::memoryUsed() const {
    // Counts capacity rather than size; a page is left out.
    return keys_.capacity() * sizeof(Key) + folders_.memoryUsed() + texts_.memoryUsed();
}
