/*
 * Reads and writes files as plain bytes, lists folders, and turns the outcome of a test body into
 * a string: the text of the AppError it threw, or its result when run without root rights. For the
 * latter, root forks a child that sends the string back through a pipe.
 */
#include "OutputTestSupport.h"
#include "AppError.h"

#include <QDir>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

IndexList ListOf(const QStringList& lines) { return IndexList::fromStringList(lines); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

QStringList FolderNames(const std::string& dir) {
    return QDir(QString::fromStdString(dir))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::string ErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const AppError& e) {
        // Exceptions of other types pass through to the test.
        return e.text().toStdString();
    }
    return {};
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    int fds[2];
    if (::pipe(fds) != 0) return "<pipe failed>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        // The user is changed last, since the process then loses the right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            out = "<could not drop privileges>";
        else
            out = body();
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);  // no destructors: the parent's fixtures belong to the parent
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Waited for only once the pipe is drained: a child with more output than the pipe holds would
    // block in write and not exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}
