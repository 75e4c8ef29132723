// Generates the benchmark tree: by default 1,000,000 empty files in about 10,000 folders
// (~100 files each, four levels deep), mixed extensions, every fifth name Chinese, every
// hundredth file marked user.xdg.robots.index=false. The tree is the same on every run.
//
//   make_tree [ROOT] [--files N]        (ROOT defaults to /tmp/vellomar-bench-tree)
//
// A stamp file in ROOT records a finished tree; with a matching stamp the program does
// nothing. An interrupted run is simply run again: existing folders and files are kept.
// Files are created with mknodat (one system call, no descriptor) relative to an open
// folder, so a million take seconds, not minutes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* StampName = ".vellomar-bench-stamp";
constexpr const char* NoIndexAttr = "user.xdg.robots.index";

const char* const ChineseWords[] = {
    "报告",   "会议纪要", "项目计划", "照片",     "合同", "发票", "读书笔记", "数据",     "备份",
    "说明书", "简历",     "年度总结", "论文草稿", "音乐", "视频", "文档",     "客户名单", "预算表",
};
const char* const AsciiWords[] = {
    "report",          "notes",  "draft",  "invoice", "photo", "IMG", "backup", "data",  "readme",
    "Meeting Minutes", "budget", "thesis", "track",   "scan",  "log", "main",   "index", "config",
};
// Weighted by repetition; "" is a name without an extension.
const char* const Extensions[] = {
    ".txt", ".txt", ".doc", ".docx", ".html", ".htm", ".pdf", ".pdf", ".jpg", ".jpg",    ".png",
    ".cpp", ".h",   ".md",  ".mp3",  ".xlsx", ".zip", ".TXT", ".DOC", "",     ".tar.gz", ".log",
};

template <typename T, std::size_t N>
constexpr std::size_t countOf(T (&)[N]) {
    return N;
}

// splitmix64: a deterministic stream, so a rerun makes the same names.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

struct Plan {
    long files = 1000000;
    std::vector<int> fanouts;  // subfolders per folder, level by level
    long folders = 0;          // below the root
};

// About one folder per 99 files: ten-way levels while they fit, then a last narrower level.
Plan makePlan(long files) {
    Plan p;
    p.files = files;
    const long target = std::max(1L, files / 99);
    long leaves = 1;
    while (p.folders < target) {
        const long f = std::min(10L, (target - p.folders + leaves - 1) / leaves);
        p.fanouts.push_back(static_cast<int>(f));
        leaves *= f;
        p.folders += leaves;
    }
    return p;
}

class Generator {
public:
    explicit Generator(const Plan& p) : plan_(p) {
        const long all = p.folders + 1;  // the root holds files too
        base_ = p.files / all;
        extra_ = p.files % all;
    }

    // Breadth first, level by level. Folders are kept as paths relative to the root, not
    // as open descriptors: a level holds thousands of them.
    void run(int rootFd) {
        started_ = std::chrono::steady_clock::now();
        fillFolder(rootFd, 0);
        std::vector<std::string> level{"."};
        for (int fanout : plan_.fanouts) {
            std::vector<std::string> next;
            for (const std::string& parentPath : level) {
                const int parent = openat(rootFd, parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (parent < 0) die("open " + parentPath);
                for (int i = 0; i < fanout; ++i) {
                    const std::string name = folderName();
                    if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + name);
                    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (fd < 0) die("open " + name);
                    fillFolder(fd, ++folderSerial_);
                    close(fd);
                    next.push_back(parentPath + "/" + name);
                }
                close(parent);
            }
            level.swap(next);
        }
    }

    long filesMade() const { return fileSerial_; }
    long foldersMade() const { return folderSerial_; }

private:
    std::string folderName() {
        const std::uint64_t r = mix(0xf01d0000ULL + static_cast<std::uint64_t>(folderSerial_));
        char buf[64];
        if (folderSerial_ % 5 == 4)
            std::snprintf(buf, sizeof buf, "%s %ld", ChineseWords[r % countOf(ChineseWords)], folderSerial_ + 1);
        else
            std::snprintf(buf, sizeof buf, "%s_%04ld", AsciiWords[r % countOf(AsciiWords)], folderSerial_ + 1);
        return buf;
    }

    void fillFolder(int fd, long folderIndex) {
        const long count = base_ + (folderIndex < extra_ ? 1 : 0);
        char name[128];
        for (long i = 0; i < count; ++i) {
            const long serial = fileSerial_++;
            const std::uint64_t r = mix(static_cast<std::uint64_t>(serial));
            const char* ext = Extensions[(r >> 8) % countOf(Extensions)];
            if (serial % 5 == 1)
                std::snprintf(name, sizeof name, "%s_%ld%s", ChineseWords[r % countOf(ChineseWords)], i, ext);
            else
                std::snprintf(name, sizeof name, "%s-%ld-%04x%s", AsciiWords[r % countOf(AsciiWords)], i,
                              static_cast<unsigned>((r >> 20) & 0xffff), ext);
            if (serial % 100 == 50) {
                const int f = openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
                if (f < 0) die(std::string("create ") + name);
                if (fsetxattr(f, NoIndexAttr, "false", 5, 0) != 0) die(std::string("setxattr ") + name);
                close(f);
            } else if (mknodat(fd, name, S_IFREG | 0644, 0) != 0 && errno != EEXIST) {
                die(std::string("create ") + name);
            }
            if (fileSerial_ % 100000 == 0) {
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
                std::fprintf(stderr, "make_tree: %ld files, %.1f s\n", fileSerial_, s);
            }
        }
    }

    const Plan& plan_;
    long base_ = 0;
    long extra_ = 0;
    long fileSerial_ = 0;
    long folderSerial_ = 0;
    std::chrono::steady_clock::time_point started_;
};

std::string readStamp(int rootFd) {
    const int fd = openat(rootFd, StampName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = "/tmp/vellomar-bench-tree";
    long files = 1000000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) {
            files = std::strtol(argv[++i], nullptr, 10);
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: make_tree [ROOT] [--files N]\n");
            return 2;
        } else {
            root = a;
        }
    }
    if (files < 1) {
        std::fprintf(stderr, "make_tree: --files must be positive\n");
        return 2;
    }
    const Plan plan = makePlan(files);
    char want[256];
    std::snprintf(want, sizeof want, "vellomar bench tree v1 files=%ld folders=%ld\n", plan.files, plan.folders);

    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + root);
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) die("open " + root);
    const std::string stamp = readStamp(rootFd);
    if (stamp == want) {
        std::printf("make_tree: %s is complete (%ld files, %ld folders), nothing to do\n", root.c_str(), plan.files,
                    plan.folders);
        return 0;
    }
    if (!stamp.empty()) {
        std::fprintf(stderr, "make_tree: %s holds another tree (%.*s); remove it first\n", root.c_str(),
                     static_cast<int>(stamp.find('\n')), stamp.c_str());
        return 1;
    }

    Generator gen(plan);
    const auto t0 = std::chrono::steady_clock::now();
    gen.run(rootFd);
    const int fd = openat(rootFd, StampName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, want, std::strlen(want)) != static_cast<ssize_t>(std::strlen(want))) die("stamp");
    close(fd);
    close(rootFd);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("make_tree: made %ld files in %ld folders under %s in %.1f s\n", gen.filesMade(), gen.foldersMade(),
                root.c_str(), s);
    return 0;
}
