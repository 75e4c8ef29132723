/* The hardware reference of the benchmarks: the least a folder index must do, in plain C.
 * Breadth first; each folder opened relative to its parent's descriptor, read with
 * getdents64, one statx per entry relative to the open folder and, with --xattr, one listing
 * of extended attributes per file; one text line per file ("MODE SIZE PATH", as
 *   find ROOT -type f -printf '%m %s %p\n'
 * prints it) appended to one growing buffer. With two threads the folders are handed out from
 * one shared queue, so the lines come in no particular order.
 *
 *   walker ROOT [--threads 1|2] [--xattr] [--print]
 *
 * prints one line of key=value figures:
 *   RESULT threads=2 xattr=1 files=1000000 folders=10111 xattr_files=10000 errors=0 lines_mb=... walk_s=... peak_mb=...
 * --print writes the lines to standard output instead, and the figures to standard error.
 * Every entry that is not a folder counts as a file; links are not followed. Folders or
 * entries that cannot be read are counted as errors and the walk goes on. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

/* listxattrat arrived in Linux 6.13; glibc has no wrapper for it yet. */
#define SYS_LISTXATTRAT 465

/* An open folder. It stays open while subfolders queued from it still have to be opened
 * relative to it: one reference for its own scan, one per such subfolder. */
struct folder {
    int fd;
    atomic_int refs;
};

/* A folder waiting to be read: its parent (NULL for the root) and its full path; its name is
 * the part of the path after `name_at`. */
struct item {
    struct folder* parent;
    char* path;
    size_t path_len;
    size_t name_at;
};

struct queue {
    struct item* items;
    size_t head, tail, cap;
    int busy; /* threads reading a folder, which may still queue more */
    pthread_mutex_t lock;
    pthread_cond_t more;
};

struct buffer {
    char* data;
    size_t len, cap;
};

static struct queue g_queue = {.lock = PTHREAD_MUTEX_INITIALIZER, .more = PTHREAD_COND_INITIALIZER};
static struct buffer g_out;
static pthread_mutex_t g_out_lock = PTHREAD_MUTEX_INITIALIZER;
static int g_xattr;
static atomic_int g_no_listxattrat;
static atomic_long g_files, g_folders, g_xattr_files, g_errors;
/* Folders held open for their subfolders, and how many may be: past that, subfolders are
 * opened by their full path, so that a level wider than the descriptors we may hold is
 * still read whole. */
static atomic_long g_open;
static long g_open_budget = 1000;

static void* xmalloc(size_t n) {
    void* p = malloc(n);
    if (!p) {
        fputs("walker: out of memory\n", stderr);
        exit(1);
    }
    return p;
}

static void reserve(struct buffer* b, size_t more) {
    if (b->len + more <= b->cap) return;
    size_t cap = b->cap ? b->cap : 1 << 16;
    while (cap < b->len + more) cap *= 2;
    char* p = realloc(b->data, cap);
    if (!p) {
        fputs("walker: out of memory\n", stderr);
        exit(1);
    }
    b->data = p;
    b->cap = cap;
}

static void append(struct buffer* b, const char* s, size_t n) {
    reserve(b, n);
    memcpy(b->data + b->len, s, n);
    b->len += n;
}

/* Appends `v` in base `base` (8 or 10) without printf's parsing. */
static void append_number(struct buffer* b, uint64_t v, unsigned base) {
    char digits[24];
    int n = 0;
    do {
        digits[sizeof digits - 1 - n++] = (char)('0' + v % base);
        v /= base;
    } while (v);
    append(b, digits + sizeof digits - n, (size_t)n);
}

static void release(struct folder* f) {
    if (f && atomic_fetch_sub(&f->refs, 1) == 1) {
        close(f->fd);
        atomic_fetch_sub(&g_open, 1);
        free(f);
    }
}

static long list_xattrs(int dirfd, const char* name, char* list, size_t size) {
    if (!atomic_load(&g_no_listxattrat)) {
        long r = syscall(SYS_LISTXATTRAT, dirfd, name, 0, list, size);
        if (r >= 0 || errno != ENOSYS) return r;
        atomic_store(&g_no_listxattrat, 1);
    }
    char path[4200];
    snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirfd, name);
    return listxattr(path, list, size);
}

static void push_all(struct item* items, size_t n) {
    pthread_mutex_lock(&g_queue.lock);
    if (g_queue.tail + n > g_queue.cap) {
        /* Move what is left to the front before growing. */
        size_t left = g_queue.tail - g_queue.head;
        memmove(g_queue.items, g_queue.items + g_queue.head, left * sizeof *g_queue.items);
        g_queue.head = 0;
        g_queue.tail = left;
        if (left + n > g_queue.cap) {
            size_t cap = g_queue.cap ? g_queue.cap : 1024;
            while (cap < left + n) cap *= 2;
            struct item* p = realloc(g_queue.items, cap * sizeof *p);
            if (!p) {
                fputs("walker: out of memory\n", stderr);
                exit(1);
            }
            g_queue.items = p;
            g_queue.cap = cap;
        }
    }
    memcpy(g_queue.items + g_queue.tail, items, n * sizeof *items);
    g_queue.tail += n;
    pthread_mutex_unlock(&g_queue.lock);
}

/* Reads one folder: its files become lines, its subfolders new items in `subs`. */
static void read_folder(struct item* it, struct buffer* lines, struct item** subs, size_t* nsubs, size_t* subcap) {
    const char* name = it->path + it->name_at;
    int fd = it->parent ? openat(it->parent->fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                        : open(it->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    /* Out of descriptors (a very wide level): by the full path, which needs none of the parent's. */
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) fd = open(it->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    release(it->parent);
    if (fd < 0) {
        atomic_fetch_add(&g_errors, 1);
        return;
    }
    atomic_fetch_add(&g_folders, 1);
    atomic_fetch_add(&g_open, 1);
    struct folder* self = xmalloc(sizeof *self);
    self->fd = fd;
    atomic_init(&self->refs, 1);

    _Alignas(8) char dents[64 * 1024];
    char xlist[64 * 1024];
    long files = 0, with_xattrs = 0, errors = 0;
    for (;;) {
        long n = syscall(SYS_getdents64, fd, dents, sizeof dents);
        if (n <= 0) {
            if (n < 0) ++errors;
            break;
        }
        for (long off = 0; off < n;) {
            /* struct linux_dirent64: d_ino, d_off, d_reclen, d_type, d_name */
            const char* d = dents + off;
            unsigned short reclen;
            memcpy(&reclen, d + 16, sizeof reclen);
            off += reclen;
            const char* entry = d + 19;
            if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0))) continue;
            struct statx sx;
            if (statx(fd, entry, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                      STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME, &sx) != 0) {
                ++errors;
                continue;
            }
            const size_t entry_len = strlen(entry);
            if (S_ISDIR(sx.stx_mode)) {
                if (*nsubs == *subcap) {
                    *subcap = *subcap ? *subcap * 2 : 64;
                    struct item* p = realloc(*subs, *subcap * sizeof *p);
                    if (!p) {
                        fputs("walker: out of memory\n", stderr);
                        exit(1);
                    }
                    *subs = p;
                }
                /* "/" alone is not doubled. */
                const int sep = it->path[it->path_len - 1] != '/';
                struct item* sub = &(*subs)[(*nsubs)++];
                sub->path_len = it->path_len + (size_t)sep + entry_len;
                sub->path = xmalloc(sub->path_len + 1);
                memcpy(sub->path, it->path, it->path_len);
                if (sep) sub->path[it->path_len] = '/';
                memcpy(sub->path + it->path_len + sep, entry, entry_len + 1);
                sub->name_at = it->path_len + (size_t)sep;
                sub->parent = NULL;
                if (atomic_load(&g_open) < g_open_budget) {
                    sub->parent = self;
                    atomic_fetch_add(&self->refs, 1);
                }
                continue;
            }
            if (g_xattr) {
                /* As the program reads them: the listing's size first (no kernel buffer), the
                   listing itself only for a file that has some. */
                long x = list_xattrs(fd, entry, NULL, 0);
                if (x > 0) {
                    x = list_xattrs(fd, entry, xlist, sizeof xlist);
                    if (x > 0 || (x < 0 && errno == ERANGE)) ++with_xattrs;
                }
            }
            ++files;
            append_number(lines, sx.stx_mode & 07777, 8);
            append(lines, " ", 1);
            append_number(lines, sx.stx_size, 10);
            append(lines, " ", 1);
            append(lines, it->path, it->path_len);
            if (it->path[it->path_len - 1] != '/') append(lines, "/", 1);
            append(lines, entry, entry_len);
            append(lines, "\n", 1);
        }
    }
    release(self);
    atomic_fetch_add(&g_files, files);
    atomic_fetch_add(&g_xattr_files, with_xattrs);
    atomic_fetch_add(&g_errors, errors);
}

static void* work(void* unused) {
    (void)unused;
    struct buffer lines = {0};
    struct item* subs = NULL;
    size_t subcap = 0;
    for (;;) {
        pthread_mutex_lock(&g_queue.lock);
        while (g_queue.head == g_queue.tail && g_queue.busy > 0) pthread_cond_wait(&g_queue.more, &g_queue.lock);
        if (g_queue.head == g_queue.tail) {
            /* Nothing queued and nobody left who could queue more: done. */
            pthread_cond_broadcast(&g_queue.more);
            pthread_mutex_unlock(&g_queue.lock);
            break;
        }
        struct item it = g_queue.items[g_queue.head++];
        ++g_queue.busy;
        pthread_mutex_unlock(&g_queue.lock);

        size_t nsubs = 0;
        lines.len = 0;
        read_folder(&it, &lines, &subs, &nsubs, &subcap);
        free(it.path);
        if (lines.len) {
            pthread_mutex_lock(&g_out_lock);
            append(&g_out, lines.data, lines.len);
            pthread_mutex_unlock(&g_out_lock);
        }
        if (nsubs) push_all(subs, nsubs);

        pthread_mutex_lock(&g_queue.lock);
        --g_queue.busy;
        pthread_cond_broadcast(&g_queue.more);
        pthread_mutex_unlock(&g_queue.lock);
    }
    free(lines.data);
    free(subs);
    return NULL;
}

static int usage(void) {
    fputs("usage: walker ROOT [--threads 1|2] [--xattr] [--print]\n", stderr);
    return 2;
}

int main(int argc, char** argv) {
    const char* root = NULL;
    int threads = 1, print = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = atoi(argv[++i]);
            if (threads < 1 || threads > 2) return usage();
        } else if (strcmp(argv[i], "--xattr") == 0) {
            g_xattr = 1;
        } else if (strcmp(argv[i], "--print") == 0) {
            print = 1;
        } else if (argv[i][0] == '-' || root) {
            return usage();
        } else {
            root = argv[i];
        }
    }
    if (!root || !*root) return usage();

    /* A wide level keeps many parents open at once; take every descriptor we may. */
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        if (lim.rlim_cur < lim.rlim_max) {
            lim.rlim_cur = lim.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0) getrlimit(RLIMIT_NOFILE, &lim);
        }
        /* Room for the standard streams and the folders being read. */
        g_open_budget = lim.rlim_cur == RLIM_INFINITY ? 1L << 20 : (long)lim.rlim_cur - 16;
        if (g_open_budget < 2) g_open_budget = 2;
    }

    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    struct item first = {.parent = NULL, .path_len = strlen(root), .name_at = 0};
    first.path = xmalloc(first.path_len + 1);
    memcpy(first.path, root, first.path_len + 1);
    /* Trailing slashes would be doubled in every path ("/" itself stays). */
    while (first.path_len > 1 && first.path[first.path_len - 1] == '/') first.path[--first.path_len] = 0;
    push_all(&first, 1);

    pthread_t other;
    const int started = threads == 2 && pthread_create(&other, NULL, work, NULL) == 0;
    work(NULL);
    if (started) pthread_join(other, NULL);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double seconds = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;

    if (print && fwrite(g_out.data, 1, g_out.len, stdout) != g_out.len) {
        perror("walker: writing the lines");
        return 1;
    }
    struct rusage use;
    getrusage(RUSAGE_SELF, &use);
    fprintf(print ? stderr : stdout,
            "RESULT threads=%d xattr=%d files=%ld folders=%ld xattr_files=%ld errors=%ld lines_mb=%.1f walk_s=%.3f "
            "peak_mb=%.1f\n",
            threads, g_xattr, atomic_load(&g_files), atomic_load(&g_folders), atomic_load(&g_xattr_files),
            atomic_load(&g_errors), (double)g_out.len / (1024.0 * 1024.0), seconds, (double)use.ru_maxrss / 1024.0);
    free(g_out.data);
    free(g_queue.items);
    return 0;
}
