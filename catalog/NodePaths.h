#pragma once
#include "Sqlite.h"

#include <QtGlobal>
#include <string>
#include <string_view>
#include <unordered_map>

// The paths of a tree's nodes below its root, read up their parents and kept, so that the
// files of one folder cost one look-up of that folder, not one for each file.
class NodePaths {
public:
    explicit NodePaths(SqliteConnection& db)
        : parentOf_(db.prepare("SELECT parent_id, name FROM node WHERE id = ?1")) {}

    // The path of `node`: "" for the root, "a/b" below it.
    const std::string& of(qint64 node);
    // The path of a node named `name` in the folder `parent`.
    std::string child(qint64 parent, std::string_view name) {
        const std::string& above = of(parent);
        return above.empty() ? std::string(name) : above + '/' + std::string(name);
    }
    // Keeps a path already made (a folder met by a walk).
    void remember(qint64 node, const std::string& path) { paths_.emplace(node, path); }

private:
    Statement parentOf_;
    std::unordered_map<qint64, std::string> paths_;
};
