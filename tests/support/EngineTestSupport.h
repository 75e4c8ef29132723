#pragma once
// Shared pieces of the engine tests: a view that records what a run tells the window, a run
// that captures lines, keys and the error, and the listing order of a real folder.
#include "AppError.h"
#include "IndexBuilder.h"
#include "IndexView.h"

#include <QStringList>
#include <dirent.h>
#include <string>
#include <vector>

struct RecordingView : IndexView {
    QStringList calls;
    QStringList shown;
    QStringList unreadable;  // "PATH: REASON", with " (partial)" for a listing that broke off
    void clearList() override { calls << "clear"; }
    void showMessage(const QString& t) override { calls << "message:" + t; }
    void setStatus(const QString& t) override { calls << "status:" + t; }
    void appendLines(const IndexList& lines) override {
        calls << "append";
        shown += lines.toStringList();
    }
    void folderUnreadable(const QString& folder, const QString& reason, bool partial) override {
        unreadable << folder + ": " + reason + (partial ? " (partial)" : "");
    }
};

struct RunResult {
    QStringList lines;
    QStringList keys;
    QStringList calls;
    QStringList shown;
    QString error;           // empty when the run completed
    QStringList unreadable;  // as RecordingView keeps them
};

inline RunResult RunIndex(const QString& root, const IndexOptions& options = {}, SysCalls& sys = SysCalls::real(),
                          int threads = 0) {
    RecordingView view;
    IndexList lines;
    IndexKeyList keys;
    RunResult r;
    try {
        BuildIndex(root, options, view, lines, keys, sys, threads);
    } catch (const AppError& e) {
        r.error = e.text();
    }
    r.lines = lines.toStringList();
    r.keys = keys.toStringList();
    r.calls = view.calls;
    r.shown = view.shown;
    r.unreadable = view.unreadable;
    return r;
}

// Entry names of a folder in the order the file system returns them.
inline std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

inline bool operator==(const RunResult& a, const RunResult& b) {
    return a.lines == b.lines && a.keys == b.keys && a.calls == b.calls && a.shown == b.shown && a.error == b.error &&
           a.unreadable == b.unreadable;
}

inline QString U(const char* s) { return QString::fromUtf8(s); }
