#include "PipeSocket.h"

#include "UnoText.h"

#include <cerrno>
#include <cstring>
#include <rtl/bootstrap.hxx>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pipe_socket {

std::string freshName() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string name = "vellomar_office_" + std::to_string(getuid()) + "_";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

std::string pathOf(const std::string& name) {
    // The same choice osl makes, in the same order, so that the socket checked is the one
    // the bridge will connect to.
    std::string folder;
    if (access("/tmp", W_OK) == 0) {
        folder = "/tmp";
    } else if (access("/var/tmp", W_OK) == 0) {
        folder = "/var/tmp";
    } else {
        rtl::OUString configured;
        if (rtl::Bootstrap::get("OSL_SOCKET_PATH", configured)) folder = toUtf8(configured);
    }
    return folder + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + name;
}

State check(const std::string& path, std::string& problem) {
    const std::string notSaved = "，没有向它发送任何数据，Word文件未保存";
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return State::Absent;
        problem = "无法检查LibreOffice的UNO管道套接字" + path + "（" + std::strerror(errno) + "）" + notSaved;
        return State::Unsafe;
    }
    if (S_ISLNK(st.st_mode)) {
        problem = "LibreOffice的UNO管道套接字" + path + "是一个链接，不是本用户的套接字" + notSaved;
        return State::Unsafe;
    }
    if (!S_ISSOCK(st.st_mode)) {
        problem = "LibreOffice的UNO管道套接字" + path + "不是套接字" + notSaved;
        return State::Unsafe;
    }
    if (st.st_uid != getuid()) {
        problem =
            "LibreOffice的UNO管道套接字" + path + "属于另一个用户（uid " + std::to_string(st.st_uid) + "）" + notSaved;
        return State::Unsafe;
    }
    // A socket of this user is still only as safe as its folder: where another account may
    // rename or remove entries, it can put its own socket in place of this one between the
    // check and the connect. A sticky folder (/tmp) lets only an entry's owner do that.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    struct stat dir;
    if (stat(folder.c_str(), &dir) != 0) {
        problem = "无法检查UNO管道套接字所在的文件夹" + folder + "（" + std::strerror(errno) + "）" + notSaved;
        return State::Unsafe;
    }
    const bool othersOwn = dir.st_uid != getuid() && dir.st_uid != 0;
    const bool othersWrite = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (dir.st_mode & S_ISVTX) == 0;
    if (othersOwn || othersWrite) {
        problem = "UNO管道套接字所在的文件夹" + folder + "允许其他用户替换其中的套接字" + notSaved;
        return State::Unsafe;
    }
    return State::Own;
}

namespace {
char g_fresh[sizeof(sockaddr_un::sun_path)];
}  // namespace

void noteFresh(const std::string& path) {
    if (path.size() < sizeof g_fresh) std::memcpy(g_fresh, path.c_str(), path.size() + 1);
}

void removeStale() {
    struct stat st;
    if (g_fresh[0] != '\0' && lstat(g_fresh, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
        unlink(g_fresh);
}

}  // namespace pipe_socket
