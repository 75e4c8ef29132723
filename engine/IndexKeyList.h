#pragma once
#include "IndexList.h"
#include "TextStage.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

// Lines made one at a time on demand, such as a page built from an index.
class LinePage {
public:
    virtual ~LinePage() = default;
    virtual qsizetype count() const = 0;
    // Appends line `i` to `out`.
    virtual void appendLine(qsizetype i, TextStage& out) const = 0;
};

// The keys beside an index, one per line: "AllFile", "Directory" or a file's path. A path is
// kept as its folder (one text per folder) and its name, and the name usually points into the
// entry line that already holds it, so a million keys cost 16 bytes each rather than their
// whole paths. The list can also hold a page instead (setPage), whose lines it then gives.
class IndexKeyList {
public:
    IndexKeyList() = default;
    IndexKeyList(const IndexKeyList&) = delete;
    IndexKeyList& operator=(const IndexKeyList&) = delete;
    IndexKeyList(IndexKeyList&&) noexcept = default;
    IndexKeyList& operator=(IndexKeyList&&) noexcept = default;

    qsizetype count() const;
    bool isEmpty() const { return count() == 0; }
    QString at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i); }
    QStringList toStringList() const;
    static IndexKeyList fromStringList(const QStringList& keys);

    // A key that is its own text ("AllFile", "Directory").
    void append(QStringView key);
    void insert(qsizetype pos, QStringView key);
    // The paths appended next belong to this folder; `folderWithSlash` ends in "/".
    void beginFolder(QStringView folderWithSlash);
    // Inserts at `pos` the key of the header of the folder begun last: its text is "Directory",
    // and pathAt() gives the folder.
    void insertHeader(qsizetype pos);
    // The file or folder a key stands for: a file's path, a header's folder (without its
    // trailing "/" unless it is "/"); empty for any other key, and while the list holds a page.
    QString pathAt(qsizetype i) const;
    // Appends the path of `name` in the folder begun last. With `owner`, `name` lies in the text
    // of `owner`'s line `line` and is kept as a view into it; without, it is copied.
    void appendPath(QStringView name, const IndexList& owner, qsizetype line);
    void appendPath(QStringView name);

    // Empties the list and everything it keeps alive.
    void clear();
    // Empties the list, which then holds the page's lines until the next clear() or setPage().
    void setPage(std::unique_ptr<const LinePage> page);
    // The page, or null while the list holds keys.
    const LinePage* page() const { return page_.get(); }

    // Bytes held (for measurements); the lines' text the names point into is not counted.
    std::size_t memoryUsed() const;

private:
    static constexpr std::uint32_t NoFolder = UINT32_MAX;
    struct Key {
        const char16_t* name;
        std::uint32_t length;
        std::uint32_t folder;  // into folders_, or NoFolder when the name is the whole key
    };
    Key own(QStringView text, std::uint32_t folder);
    static bool isHeader(const Key& k);
    std::uint32_t currentFolder() const;

    std::vector<Key, large_memory::Allocator<Key>> keys_;
    IndexList folders_;                                // each folder's text with its trailing "/"
    IndexList texts_;                                  // texts the list holds itself
    std::vector<std::shared_ptr<char16_t[]>> pinned_;  // lines' blocks the names point into
    std::unique_ptr<const LinePage> page_;
};
