/*
 * Makes real entries with direct system calls below one fresh temporary folder and clears them
 * away with the object. The constructor fixes root_, which the other methods put in front of their
 * relative paths. Nested names need no preparation, as file, link, fifo and sparse first have
 * parents() make the folders above them; chmod and xattr need an entry that exists. A failure
 * throws std::runtime_error, except in xattr, which returns false, and in the destructor, which
 * passes over it.
 */
#include "FixtureTree.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
void check(int rc, const std::string& what) {
    if (rc != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

FixtureTree::FixtureTree() {
    // mkdtemp writes the name it chose over the six X's in place, so it needs a mutable buffer,
    // and root_ is copied from that buffer afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellomar-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
}

FixtureTree::~FixtureTree() {
    // Give back search and write rights first so that removal can reach everything.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only on the next increment, so the mode set here comes in
        // time for that folder's own contents. Links are left out because chmod would follow them
        // and could change a folder outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root_.c_str(), 0700);
    std::filesystem::remove_all(root_, ec);
}

void FixtureTree::parents(std::string_view rel) {
    std::string r(rel);
    auto slash = r.rfind('/');
    if (slash == std::string::npos) return;
    std::filesystem::create_directories(root_ + "/" + r.substr(0, slash));
}

void FixtureTree::file(std::string_view rel, std::string_view content) {
    parents(rel);
    // Created relative to its folder so that a whole path of PATH_MAX bytes or more works.
    std::string p = path(rel);
    const auto slash = p.rfind('/');
    int dir = ::open(p.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened leaves fd at -1 too, so one test below covers both failures.
    int fd = dir < 0 ? -1 : ::openat(dir, p.c_str() + slash + 1, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (dir >= 0) ::close(dir);
    if (fd < 0) throw std::runtime_error("create " + p + ": " + std::strerror(errno));
    if (!content.empty() && ::write(fd, content.data(), content.size()) < 0) {
        ::close(fd);
        throw std::runtime_error("write " + p);
    }
    ::close(fd);
}

void FixtureTree::folder(std::string_view rel) { std::filesystem::create_directories(path(rel)); }

void FixtureTree::link(std::string_view rel, std::string_view target) {
    parents(rel);
    check(::symlink(std::string(target).c_str(), path(rel).c_str()), "symlink");
}

void FixtureTree::fifo(std::string_view rel) {
    parents(rel);
    check(::mkfifo(path(rel).c_str(), 0644), "mkfifo");
}

void FixtureTree::chmod(std::string_view rel, unsigned mode) { check(::chmod(path(rel).c_str(), mode), "chmod"); }

bool FixtureTree::xattr(std::string_view rel, const char* name, std::string_view value) {
    return ::setxattr(path(rel).c_str(), name, value.data(), value.size(), 0) == 0;
}

void FixtureTree::sparse(std::string_view rel, long long size) {
    parents(rel);
    std::string p = path(rel);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("create " + p);
    int rc = ::ftruncate(fd, size);
    ::close(fd);
    check(rc, "ftruncate");
}

bool RunningAsRoot() { return ::geteuid() == 0; }
