/*
 * Turns a folder into a key under which its file system is recognised again wherever it is
 * mounted, and tells which such keys are mounted now. The mount table is the common ground:
 * IdentifyVolume picks the table's line that holds the resolved path, MountedVolumes goes through
 * all lines, and both make the key from the network source or from the UUID that blockIdentity
 * finds. The two must build their keys alike, or a mounted volume would not match the key it was
 * filed under. What has neither gets a key of host and folder, which PathVolumeOnline takes apart
 * again.
 */
#include "VolumeIdentity.h"
#include "SystemErrorText.h"
#include "Sqlite.h"

#include <QDir>
#include <QSysInfo>
#include <blkid/blkid.h>
#include <QFile>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as "\ooo".
std::string unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The three digits must all be there: i + 3 is the index of the last one. "\040" is octal
        // 40, that is 32, a blank; a backslash without three digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out.push_back(static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool isNetwork(const std::string& fsType) {
    static const char* const kinds[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs", "ceph"};
    for (const char* k : kinds)
        if (fsType == k) return true;
    return false;
}

// "a/b" below "a" -> "b"; the mount's own folder inside the file system goes in front.
std::string below(const std::string& path, const std::string& mountPoint, const std::string& fsRoot) {
    // With "/mnt" as the mount point, "/mnt/a/b" is cut after 5 characters and leaves "a/b". For
    // "/mnt" itself the min gives 4, its length, so substr returns an empty text and does not
    // throw. With an fsRoot of "/data" the results are "data/a/b" and "data".
    std::string rest = mountPoint == "/" ? path.substr(1) : path.substr(std::min(path.size(), mountPoint.size() + 1));
    std::string top = fsRoot == "/" ? std::string() : fsRoot.substr(fsRoot.front() == '/' ? 1 : 0);
    if (top.empty()) return rest;
    if (rest.empty()) return top;
    return top + '/' + rest;
}

bool under(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    // The character after the prefix decides: "/mnt/disk2" begins with "/mnt/disk" but does not
    // lie under it.
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// UUID and label from the device's superblock (libblkid), or the system's by-uuid links when
// the device may not be read by this account.
void blockIdentity(const std::string& device, VolumeIdentity& v) {
    if (blkid_probe probe = blkid_new_probe_from_filename(device.c_str())) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
        if (blkid_do_safeprobe(probe) == 0) {
            // The value belongs to the probe, so it is copied into a QString before the probe is
            // freed. A probe that finds nothing, or signatures that contradict each other, leaves
            // both fields empty.
            const char* value = nullptr;
            if (blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0) v.uuid = QString::fromUtf8(value);
            if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) v.label = QString::fromUtf8(value);
        }
        blkid_free_probe(probe);
    }
    if (!v.uuid.isEmpty()) return;
    char real[PATH_MAX];
    // Both sides are resolved to the real device node, so a source given as a link
    // (/dev/mapper/...) still matches. This way yields the UUID only.
    if (!::realpath(device.c_str(), real)) return;
    const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
    // The links lead to device nodes, which QDir lists only with QDir::System.
    for (const QString& name : byUuid.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[PATH_MAX];
        if (::realpath(QFile::encodeName(byUuid.filePath(name)).constData(), target) &&
            std::strcmp(target, real) == 0) {
            v.uuid = name;
            return;
        }
    }
}

}  // namespace

QString KindName(VolumeIdentity::Kind kind) {
    switch (kind) {
    case VolumeIdentity::Kind::Uuid: return QStringLiteral("uuid");
    case VolumeIdentity::Kind::Network: return QStringLiteral("network");
    case VolumeIdentity::Kind::Path: break;
    }
    return QStringLiteral("path");
}

// Reads one mount a line; lines too short or without a "major:minor" number are passed over, and a
// file that cannot be opened gives an empty list.
std::vector<MountEntry> ReadMounts(const char* mountinfo) {
    std::vector<MountEntry> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point, options, field;
        if (!(fields >> id >> parent >> devno >> root >> point >> options)) continue;
        // A varying number of optional fields, possibly none, stands before the "-"; the type and
        // the source follow it.
        while (fields >> field && field != "-") {
        }
        MountEntry m;
        if (std::sscanf(devno.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
        m.fsRoot = unescape(root);
        m.mountPoint = unescape(point);
        fields >> m.fsType >> m.source;
        m.source = unescape(m.source);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

VolumeIdentity IdentifyVolume(const std::string& path) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        throw CatalogError(QStringLiteral("%1: %2").arg(QString::fromUtf8(path), SystemErrorText(errno)));
    // The mount table holds resolved paths, so the comparison is made with links and ".." already
    // gone.
    const std::string resolved = real;
    struct stat st {};
    if (::stat(real, &st) != 0)
        throw CatalogError(QStringLiteral("%1: %2").arg(QString::fromUtf8(path), SystemErrorText(errno)));

    // The deepest mount holding the path with the path's own device.
    const std::vector<MountEntry> mounts = ReadMounts();
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts) {
        if (makedev(m.major, m.minor) != st.st_dev || !under(resolved, m.mountPoint)) continue;
        // At equal length the later line wins, so of two mounts on one folder the one listed last
        // is taken.
        if (!best || m.mountPoint.size() >= best->mountPoint.size()) best = &m;
    }
    VolumeIdentity v;
    if (!best) {
        v.key = QStringLiteral("path:%1:%2").arg(QSysInfo::machineHostName(), QString::fromUtf8(resolved));
        v.mountPoint = QString::fromUtf8(resolved);
        return v;
    }
    v.source = QString::fromUtf8(best->source);
    v.fsType = QString::fromUtf8(best->fsType);
    v.mountPoint = QString::fromUtf8(best->mountPoint);
    // Set before the kinds part, since both the network and the UUID result need it.
    v.relativeRoot = below(resolved, best->mountPoint, best->fsRoot);
    if (isNetwork(best->fsType)) {
        v.kind = VolumeIdentity::Kind::Network;
        v.key = QStringLiteral("net:") + v.source;
        return v;
    }
    if (best->source.starts_with("/dev/")) blockIdentity(best->source, v);
    if (!v.uuid.isEmpty()) {
        v.kind = VolumeIdentity::Kind::Uuid;
        v.key = QStringLiteral("uuid:") + v.uuid;
        return v;
    }
    // Nothing names the file system (tmpfs, overlay, a device without UUID): the folder is
    // the volume, on this host.
    v.key = QStringLiteral("path:%1:%2").arg(QSysInfo::machineHostName(), QString::fromUtf8(resolved));
    // The fields set from the mount are replaced: the key already names the folder itself, so
    // nothing is left below it.
    v.mountPoint = QString::fromUtf8(resolved);
    v.relativeRoot.clear();
    return v;
}

std::map<QString, QString> MountedVolumes(const std::vector<MountEntry>& mounts) {
    std::map<QString, QString> found;
    std::map<std::string, QString> probed;  // device -> key, each device read once
    for (const MountEntry& m : mounts) {
        QString key;
        if (isNetwork(m.fsType)) {
            key = QStringLiteral("net:") + QString::fromStdString(m.source);
        } else if (m.source.starts_with("/dev/")) {
            auto it = probed.find(m.source);
            if (it == probed.end()) {
                VolumeIdentity v;
                blockIdentity(m.source, v);
                // A device without a UUID is remembered with an empty key, so it too is probed
                // once, and its mounts are skipped below.
                it = probed.emplace(m.source, v.uuid.isEmpty() ? QString() : QStringLiteral("uuid:") + v.uuid).first;
            }
            key = it->second;
        }
        if (key.isEmpty()) continue;
        // The mount of the file system's top is the one to name; a bind of a folder in it only
        // when there is nothing better.
        auto [at, added] = found.emplace(key, QString::fromStdString(m.mountPoint));
        // A bind listed before the top is replaced by it; one listed after the top changes
        // nothing. With several mounts of the top, the last one stays.
        if (!added && m.fsRoot == "/") at->second = QString::fromStdString(m.mountPoint);
    }
    return found;
}

bool PathVolumeOnline(const QString& key) {
    // "path:<host>:<folder>": online when it is this host's and the folder is there.
    const QString rest = key.mid(5);
    // On host "pc", "path:pc:/data/a" leaves "pc:/data/a", and cutting 3 characters more gives
    // "/data/a". The colon is part of the comparison, so a host "pc2" does not match "pc".
    const QString host = QSysInfo::machineHostName();
    if (!key.startsWith(u"path:") || !rest.startsWith(host + u':')) return false;
    struct stat st {};
    return ::stat(QFile::encodeName(rest.mid(host.size() + 1)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
