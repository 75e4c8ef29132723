#pragma once
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The file system a path lies on, as the catalog recognises it again wherever it is mounted.
struct VolumeIdentity {
    enum class Kind { Uuid, Network, Path };
    Kind kind = Kind::Path;
    // The key the catalog files the volume under: "uuid:<UUID>", "net:<server>/<share>" or
    // "path:<host>:<folder>"; a volume seen again has the same key.
    QString key;
    QString uuid;        // block devices: the file system's UUID
    QString label;       // block devices: the file system's label, if any
    QString source;      // the mounted device or "server:/export", "//server/share"
    QString fsType;      // "ext4", "nfs4", "cifs"...
    QString mountPoint;  // where it is mounted now
    // The root's path inside the file system (from its top, no leading "/"; "" for the top):
    // the same folder has the same relative path at any mount point.
    std::string relativeRoot;
};

// One line of /proc/self/mountinfo.
struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string fsRoot;      // the mount's folder inside its file system
    std::string mountPoint;  // unescaped
    std::string fsType;
    std::string source;
};

std::vector<MountEntry> ReadMounts(const char* mountinfo = "/proc/self/mountinfo");

// The identity of the file system that the existing folder `path` lies on, and the folder's
// path inside it. Throws CatalogError when the path cannot be resolved.
VolumeIdentity IdentifyVolume(const std::string& path);

// The keys of the volumes mounted now (block devices with a UUID and network shares), each
// with its mount point.
std::map<QString, QString> MountedVolumes(const std::vector<MountEntry>& mounts = ReadMounts());
// A volume known by its folder: online when the key names this host and the folder exists.
bool PathVolumeOnline(const QString& key);

QString KindName(VolumeIdentity::Kind kind);
