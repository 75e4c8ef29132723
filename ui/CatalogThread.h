#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class Catalog;

// One connection to the catalog file on a thread of its own. The catalog's connections are not
// shared between threads, and a scan or a search must never hold up the window's event loop;
// work handed over here runs in the order given, each with the thread's catalog.
class CatalogThread {
public:
    enum class Use {
        Reads,  // the volume list and searches: a small page cache, kept
        Work,   // scans, comparisons, exports: the catalog's own large cache, given back after each
    };
    // `receiver` lives on the window's thread and outlives this object; so does `stop`, which
    // ends the work's wait while another program holds the catalog (Catalog's constructor).
    CatalogThread(const QString& file, QObject* receiver, Use use, const std::atomic<bool>* stop = nullptr);
    // Waits for the work under way (stop it first), closes the catalog on its own thread.
    ~CatalogThread();
    CatalogThread(const CatalogThread&) = delete;
    CatalogThread& operator=(const CatalogThread&) = delete;

    // Runs `work` on the thread with the catalog, opened on first use (read and write; a file
    // that may not be written is opened to read). Then `done` on the receiver's thread with the
    // text of a failure, empty when the work returned.
    void post(std::function<void(Catalog&)> work, std::function<void(const QString& error)> done = {});
    // From the thread's work: runs `call` on the receiver's thread.
    void report(std::function<void()> call) const;

private:
    QString file_;
    QObject* receiver_;
    Use use_;
    const std::atomic<bool>* stop_;
    QThread thread_;
    QObject* context_;                  // lives on thread_
    std::unique_ptr<Catalog> catalog_;  // touched on thread_ only
};
