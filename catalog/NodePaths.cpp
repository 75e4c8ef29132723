/*
 * Finds a node's path by recursing up its parents through child(), keeping the path of each node
 * it passes.
 */
#include "NodePaths.h"

const std::string& NodePaths::of(qint64 node) {
    if (auto it = paths_.find(node); it != paths_.end()) return it->second;
    parentOf_.bind(1, node);
    std::string path;
    if (parentOf_.step() && !parentOf_.isNull(0)) {
        const qint64 parent = parentOf_.integer(0);
        const std::string name(parentOf_.blob(1));
        // Reset before child() recurses into of(), which binds and steps this same statement.
        parentOf_.reset();
        path = child(parent, name);
    } else {
        parentOf_.reset();
    }
    return paths_.emplace(node, std::move(path)).first->second;
}
