#pragma once
// Builds small real folder trees under a temporary folder for tests.
#include <QString>
#include <string>
#include <string_view>

class FixtureTree {
public:
    FixtureTree();
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // Absolute path of the tree's root folder (no trailing slash), as bytes and as text.
    const std::string& root() const { return root_; }
    QString rootText() const { return QString::fromUtf8(root_); }
    std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

    // Each creates parent folders as needed; `rel` is relative to the root, raw bytes.
    void file(std::string_view rel, std::string_view content = "x");
    void folder(std::string_view rel);
    void link(std::string_view rel, std::string_view target);
    void fifo(std::string_view rel);
    void chmod(std::string_view rel, unsigned mode);
    // user.* extended attribute; false when the file system refuses.
    bool xattr(std::string_view rel, const char* name, std::string_view value);
    // A file of `size` bytes with no data blocks (a hole).
    void sparse(std::string_view rel, long long size);

private:
    void parents(std::string_view rel);
    std::string root_;
};

// True when running as root (permission tests then cannot see EACCES).
bool RunningAsRoot();
