#pragma once
#include <QString>
#include <atomic>

class IndexList;
struct IndexedFolder;

// What an indexing run needs from the window. A test can stand in for it.
class IndexView {
public:
    virtual ~IndexView() = default;
    virtual void clearList() = 0;
    virtual void showMessage(const QString& text) = 0;
    virtual void setStatus(const QString& text) = 0;
    // Shows `lines` (the run's IndexLines) in the result list, after what it holds.
    virtual void appendLines(const IndexList& lines) = 0;
    // Called now and then during a run, at most every `progressInterval` of work, so the
    // window can repaint and show counts. The default does nothing.
    virtual void progress(qint64 foldersVisited, qint64 filesAdmitted) {
        (void)foldersVisited;
        (void)filesAdmitted;
    }
    // Called on the run's thread once a folder's header and entries are in the lines. The
    // default does nothing.
    virtual void folderIndexed(const IndexedFolder& folder) { (void)folder; }
    // Called on the run's thread, before folderIndexed(), for a folder whose listing could
    // not be made (`partial` false: it is indexed as empty) or broke off after some entries
    // (`partial` true: those are indexed). `folder` is its path as the index shows it,
    // `reason` the system's English text of the error. The default does nothing.
    virtual void folderUnreadable(const QString& folder, const QString& reason, bool partial) {
        (void)folder;
        (void)reason;
        (void)partial;
    }
    // Set from any thread to stop the run at the next folder; read from the run's threads.
    // Null (the default): the run cannot be stopped.
    virtual const std::atomic<bool>* stopFlag() const { return nullptr; }
};
