/*
 * Copies through a 64 KiB stack buffer; once the source is open, ok carries a failure from any
 * step to the cleanup, which removes the partial target.
 */
#include "FileCopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool copyFile(const char* from, const char* to, std::string& error) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
        error = std::strerror(errno);
        if (in >= 0) close(in);
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = open(to, flags, st.st_mode & 07777);
    if (out < 0 && errno == EEXIST && unlink(to) == 0)  // left by a helper and watcher both killed
        out = open(to, flags, st.st_mode & 07777);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take less than asked, so done advances until n bytes are out: after 4096 of
        // 65536, the next call starts at buffer + 4096 for 61440.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += ok ? w : 0;
        }
    }
    if (!ok) error = std::strerror(errno);
    // A delayed write error may surface only at close, so its result counts too.
    if (out >= 0 && close(out) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    close(in);
    if (!ok && out >= 0) unlink(to);
    return ok;
}
