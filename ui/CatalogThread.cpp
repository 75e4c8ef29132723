#include "CatalogThread.h"
#include "AppError.h"
#include "Catalog.h"

#include <QMetaObject>
#include <exception>
#include <sqlite3.h>

CatalogThread::CatalogThread(const QString& file, QObject* receiver, Use use, const std::atomic<bool>* stop)
    : file_(file), receiver_(receiver), use_(use), stop_(stop), context_(new QObject) {
    context_->moveToThread(&thread_);
    thread_.start();
}

CatalogThread::~CatalogThread() {
    QMetaObject::invokeMethod(
        context_, [this] { catalog_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete context_;
}

void CatalogThread::post(std::function<void(Catalog&)> work, std::function<void(const QString&)> done) {
    QMetaObject::invokeMethod(
        context_,
        [this, work = std::move(work), done = std::move(done)] {
            QString error;
            try {
                if (!catalog_) {
                    std::unique_ptr<Catalog> opened;
                    try {
                        opened = std::make_unique<Catalog>(file_, Catalog::Access::ReadWrite, stop_);
                    } catch (const CatalogError& e) {
                        // A catalog on read-only media or without write permission is still read.
                        if (e.code() != SQLITE_READONLY) throw;
                        opened = std::make_unique<Catalog>(file_, Catalog::Access::ReadOnly, stop_);
                    }
                    catalog_ = std::move(opened);
                    // A window holds two connections for as long as it is open: the one that
                    // only reads and searches needs a few megabytes of pages, not a scan's 64.
                    if (use_ == Use::Reads) catalog_->connection().exec("PRAGMA cache_size=-8192");
                }
                work(*catalog_);
                if (use_ == Use::Work) sqlite3_db_release_memory(catalog_->connection().handle());
            } catch (const CatalogError& e) {
                error = e.text();
            } catch (const AppError& e) {
                error = e.text();
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            }
            if (done) report([done, error] { done(error); });
        },
        Qt::QueuedConnection);
}

void CatalogThread::report(std::function<void()> call) const {
    // Dropped, not run, if the receiver is gone by then.
    QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}
