/*
 * Carries out catalog requests on two threads: one for listing, polling and searching, the other
 * for scans, removals, comparisons and exports, so a long job does not hold up a search. Each
 * request posts a function that gets the catalog and fills a shared result block, and a second one
 * that takes the block, updates the session and emits signals. A generation number makes replaced
 * searches give up and their late pages be dropped. The long jobs go through startWork(), one at a
 * time, with a common stop flag, and each ends in a refresh of the contents.
 */
#include "CatalogSession.h"
#include "AtomicFile.h"
#include "CliOptions.h"
#include "SaveStopped.h"
#include "ErrorPrinter.h"
#include "IndexCommand.h"

#include <QFile>
#include <QTimer>
#include <map>
#include <sqlite3.h>

namespace {

// The first page comes quickly; later ones, fetched while the list scrolls, are larger.
constexpr qint64 FirstPage = 200;
constexpr qint64 LaterPage = 2000;
// Used when a sort waits for all results, so they arrive in few round trips.
constexpr qint64 WholePage = 50000;
// How often the window asks SQLite whether another program changed the catalog.
constexpr int PollMs = 1500;

// "a/b/c.txt" gives "a/b"; a path without a slash gives an empty view, which stands for the scan's
// root.
std::string_view folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Sums the differences by the folder directly holding each file, without adding them to the
// folders above. The map's keys are views, so the path texts must last until the loop at the end
// copies each into a string. The result comes out in byte order of the folder paths, the root
// first.
std::vector<FolderChange> folderTotals(const SnapshotComparison& c) {
    std::map<std::string_view, FolderChange> by;
    auto at = [&](std::string_view path) -> FolderChange& { return by[folderOf(path)]; };
    for (const SnapshotFile* f : c.added) {
        FolderChange& t = at(f->path());
        ++t.filesIn;
        t.bytesIn += f->size;
    }
    for (const SnapshotFile* f : c.removed) {
        FolderChange& t = at(f->path());
        ++t.filesOut;
        t.bytesOut += f->size;
    }
    // A move counts twice: a 10-byte file going from a/ to b/ adds one file and 10 bytes out to
    // "a" and the same in to "b". A rename inside one folder adds both to that folder.
    for (const auto& m : c.moved) {
        FolderChange& from = at(m.from->path());
        ++from.filesOut;
        from.bytesOut += m.from->size;
        FolderChange& to = at(m.to->path());
        ++to.filesIn;
        to.bytesIn += m.to->size;
    }
    for (const auto& ch : c.changed) ++at(ch.file->path()).changed;
    std::vector<FolderChange> out;
    out.reserve(by.size());
    for (auto& [folder, totals] : by) {
        totals.folder = std::string(folder);
        out.push_back(std::move(totals));
    }
    return out;
}

}  // namespace

// The pointer leads into this object's own list, so it must not be kept across a refresh, which
// replaces the contents. Null if the id is unknown.
const CatalogVolume* CatalogContents::volume(qint64 id) const {
    for (const CatalogVolume& v : volumes)
        if (v.id == id) return &v;
    return nullptr;
}

const CatalogScan* CatalogContents::scan(qint64 id) const {
    for (const CatalogScan& s : scans)
        if (s.id == id) return &s;
    return nullptr;
}

std::vector<const CatalogScan*> CatalogContents::scansOf(qint64 volumeId) const {
    std::vector<const CatalogScan*> out;
    for (const CatalogScan& s : scans)
        if (s.volumeId == volumeId) out.push_back(&s);
    return out;
}

CatalogSession::CatalogSession(const QString& file, QObject* parent)
    : QObject(parent),
      file_(file),
      reads_(std::make_unique<CatalogThread>(file, this, CatalogThread::Use::Reads)),
      work_(std::make_unique<CatalogThread>(file, this, CatalogThread::Use::Work, stop_.get())) {
    auto* poll = new QTimer(this);
    poll->setInterval(PollMs);
    connect(poll, &QTimer::timeout, this, &CatalogSession::pollChanges);
    poll->start();
}

// Both signals to give up come first, the stop flag for the work and a new generation for a
// search, so that ending the threads need not wait for a long job to run its course.
CatalogSession::~CatalogSession() {
    stop();
    current_->store(++generation_);
    // The threads end here, before the rest of the session goes.
    work_.reset();
    reads_.reset();
}

namespace {

// SQLite's count of the changes other connections have committed, as this one sees it.
qint64 dataVersion(Catalog& catalog) {
    Statement s = catalog.connection().prepare("PRAGMA data_version");
    s.step();
    return s.integer(0);
}

}  // namespace

// The new lists replace the old ones only when all of them were read; after an error the session
// keeps what it had.
void CatalogSession::refresh() {
    auto fresh = std::make_shared<CatalogContents>();
    auto version = std::make_shared<qint64>(0);
    reads_->post(
        [fresh, version](Catalog& catalog) {
            // Read first: a change made while the rest is read is noticed by the next look.
            *version = dataVersion(catalog);
            fresh->volumes = catalog.volumes();
            fresh->scans = catalog.scans();
        },
        [this, fresh, version](const QString& error) {
            if (!error.isEmpty()) {
                emit failed(error);
                return;
            }
            dataVersion_ = *version;
            contents_ = std::move(*fresh);
            emit contentsChanged();
        });
}

void CatalogSession::pollChanges() {
    // Nothing to compare with until the catalog has been read once.
    if (polling_ || !dataVersion_) return;
    polling_ = true;
    auto version = std::make_shared<qint64>(0);
    reads_->post([version](Catalog& catalog) { *version = dataVersion(catalog); },
                 [this, version](const QString& error) {
                     polling_ = false;
                     // A failed look is left to the next one, or to the next action, to tell.
                     if (error.isEmpty() && dataVersion_ && *dataVersion_ != *version) refresh();
                 });
}

void CatalogSession::search(const SearchQuery& query) {
    query_ = query;
    next_ = SearchKey{};
    // Raised before the new page is requested, so the search under way sees it is outdated and
    // stops.
    current_->store(++generation_);
    // Reset here because the outdated page's callback returns early and does not clear it.
    pageWanted_ = false;
    emit searchStarted();
    requestPage();
}

void CatalogSession::fetchMore(bool all) {
    // An empty next_ means the last page has arrived or the search failed.
    if (!pageWanted_ && next_) requestPage(all);
}

// next_ must hold a key, as it is read without a check.
void CatalogSession::requestPage(bool all) {
    pageWanted_ = true;
    SearchQuery q = query_;
    // A key of zeros marks the start of a search, so its page has 200 hits even when all are
    // wanted; later pages have 50000 or 2000.
    q.limit = next_->treeOrder == 0 && next_->nodeId == 0 ? FirstPage : all ? WholePage : LaterPage;
    const SearchKey after = *next_;
    const quint64 generation = generation_;
    auto page = std::make_shared<SearchPage>();
    // A newer search makes the one under way give up at once: SQLite asks this now and then.
    auto latest = current_;
    reads_->post(
        [q, after, page, latest, generation](Catalog& catalog) {
            sqlite3* db = catalog.connection().handle();
            struct Watch {
                std::atomic<quint64>* latest;
                quint64 mine;
            } watch{latest.get(), generation};
            // SQLite calls this about every 20000 steps of its virtual machine and aborts the
            // query when it returns nonzero. The watch is a local variable, so the handler has to
            // be removed on both ways out, or a later query on this connection would read it after
            // it is gone.
            sqlite3_progress_handler(
                db, 20000,
                [](void* p) -> int {
                    auto* w = static_cast<Watch*>(p);
                    return w->latest->load(std::memory_order_relaxed) != w->mine;
                },
                &watch);
            try {
                *page = catalog.search(q, after);
            } catch (...) {
                sqlite3_progress_handler(db, 0, nullptr, nullptr);
                if (latest->load() != generation) return;  // given up for a newer search
                throw;
            }
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
        },
        [this, page, generation](const QString& error) {
            // A newer search may have started after this page was read. Its hits are then
            // unwanted, and pageWanted_ already belongs to the newer one.
            if (generation != generation_) return;
            pageWanted_ = false;
            if (!error.isEmpty()) {
                // Without a key no further page is requested until a new search. The empty last
                // page below tells listeners to stop waiting.
                next_.reset();
                emit failed(error);
                emit hitsArrived({}, false);
                return;
            }
            next_ = page->next;
            emit hitsArrived(page->hits, next_.has_value());
        });
}

// Returns false, with nothing started and `done` not called, while another job is running.
// Otherwise `done` gets the error text, empty on success, and the contents are read again
// whichever way the job ended.
bool CatalogSession::startWork(std::function<void(Catalog&)> work, std::function<void(const QString&)> done) {
    if (busy_) return false;
    busy_ = true;
    // Cleared before posting, so a stop meant for an earlier job does not end this one.
    stop_->store(false);
    emit busyChanged(true);
    work_->post(std::move(work), [this, done = std::move(done)](const QString& error) {
        // Free again before anyone is told, so a listener can start the next job straight from the
        // signal.
        busy_ = false;
        emit busyChanged(false);
        done(error);
        refresh();
    });
    return true;
}

// Only sets the flag and does not wait; the job ends when it next looks at it.
void CatalogSession::stop() { stop_->store(true); }

bool CatalogSession::startScan(const AddRequest& request) {
    auto result = std::make_shared<AddResult>();
    auto stop = stop_;
    CatalogThread* thread = work_.get();
    return startWork(
        [this, request, result, stop, thread](Catalog& catalog) {
            *result = catalog.addScan(request, stop.get(), [this, thread](qint64 folders, qint64 files) {
                thread->report([this, folders, files] { emit scanProgress(folders, files); });
            });
        },
        [this, result](const QString& error) { emit scanEnded(*result, error); });
}

bool CatalogSession::removeScans(const std::vector<qint64>& ids) {
    return startWork([ids](Catalog& catalog) { catalog.removeScans(ids); },
                     [this](const QString& error) { emit removed(error); });
}

bool CatalogSession::removeVolume(qint64 id) {
    return startWork([id](Catalog& catalog) { catalog.removeVolume(id); },
                     [this](const QString& error) { emit removed(error); });
}

bool CatalogSession::compare(qint64 before, qint64 after) {
    auto result = std::make_shared<ComparisonResult>();
    auto stop = stop_;
    return startWork(
        [before, after, result](Catalog& catalog) {
            const std::optional<CatalogScan> a = catalog.scan(before), b = catalog.scan(after);
            // Names the scan that is gone: the earlier one if it is missing, even when both are,
            // else the later one.
            if (!a || !b) throw CatalogError(QStringLiteral("扫描%1已不在目录库中").arg(a ? after : before));
            result->before = *a;
            result->after = *b;
            result->scans = catalog.compare(before, after);
            result->folders = folderTotals(result->scans.differences);
        },
        [this, result, stop](const QString& error) {
            // Checked before the error, because a stopped comparison may end in one. Null with an
            // empty text means stopped, null with a text means failed.
            if (stop->load()) return emit compared(nullptr, QString());
            emit compared(error.isEmpty() ? result : nullptr, error);
        });
}

bool CatalogSession::exportScan(const ScanExport& request) {
    auto errors = std::make_shared<QStringList>();
    // Starts as failed, so an exception before the command has run cannot pass for a written file.
    auto status = std::make_shared<ExitStatus>(ExitStatus::Failed);
    auto stop = stop_;
    return startWork(
        [request, errors, status, stop](Catalog& catalog) {
            const std::optional<CatalogScan> scan = catalog.scan(request.scanId);
            if (!scan) throw CatalogError(QStringLiteral("扫描%1已不在目录库中").arg(request.scanId));
            // The command line's own reading of the same options, so the bytes are its bytes.
            QStringList args = IndexArguments(request.options);
            // The scan's root takes the place of the folder argument, ahead of the options.
            args.prepend(scan->rootText);
            args << QStringLiteral("-o") << request.path << QStringLiteral("--format")
                 << QString::fromLatin1(FormatName(static_cast<OutputFormat>(request.format)));
            QList<QByteArray> bytes;
            for (const QString& a : args) bytes << a.toUtf8();
            // In place before parsing and running, so the messages of the run can be collected
            // below.
            ErrorCapture capture;
            const auto parsed = ParseIndexArguments(bytes);
            if (!parsed.options) throw CatalogError(parsed.error);
            IndexCommandOptions o = *parsed.options;
            o.quiet = true;
            // Start time and host come from the stored scan and not from the moment and machine of
            // the export.
            o.started = std::pair<qint64, quint32>(scan->startedSeconds, scan->startedNanoseconds);
            o.host = scan->host;
            // Gives the command its folders from the catalog, so the scanned volume need not be
            // mounted.
            std::unique_ptr<FolderSource> source = catalog.folderSource(request.scanId, o.index);
            *status = RunIndexCommand(o, *stop, source.get());
            *errors = capture.texts();
        },
        [this, request, errors, status](const QString& error) {
            if (!error.isEmpty()) {
                errors->prepend(error);
                *status = ExitStatus::Failed;
            }
            // An incomplete run still counts as written, but is told apart from a full one.
            const ExportEnd end = *status == ExitStatus::Interrupted  ? ExportEnd::Stopped
                                  : *status == ExitStatus::Done       ? ExportEnd::Written
                                  : *status == ExitStatus::Incomplete ? ExportEnd::WrittenIncomplete
                                                                      : ExportEnd::Failed;
            emit exported(request.path, end, *errors);
        });
}

// The shared pointer keeps the result alive while it is written, even if the caller lets go of it.
bool CatalogSession::exportComparison(std::shared_ptr<const ComparisonResult> result, const QString& path, bool csv) {
    auto stopped = std::make_shared<bool>(false);
    auto stop = stop_;
    return startWork(
        [result, path, csv, stopped, stop](Catalog&) {
            // A stop is caught here so that it does not reach the callback as an error; `stopped`
            // carries it instead and is looked at first there.
            try {
                AtomicFile file(QFile::encodeName(path), AtomicFile::Options{AtomicFile::Streams::Refused, stop.get()});
                const auto write = [&](const QByteArray& piece) { file.write(piece); };
                if (csv)
                    WriteComparisonTable(result->scans.differences, write);
                else
                    WriteComparison(result->scans.differences, true, write);
                // Reached only after every piece has been written; a stop or an error leaves the
                // block before it.
                file.commit();
            } catch (const SaveStopped&) {
                *stopped = true;
            }
        },
        [this, path, stopped](const QString& error) {
            emit exported(path,
                          *stopped          ? ExportEnd::Stopped
                          : error.isEmpty() ? ExportEnd::Written
                                            : ExportEnd::Failed,
                          error.isEmpty() ? QStringList() : QStringList{error});
        });
}
