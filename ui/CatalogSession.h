#pragma once
#include "Catalog.h"
#include "CatalogThread.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// What the catalog holds, as the window shows it.
struct CatalogContents {
    std::vector<CatalogVolume> volumes;
    std::vector<CatalogScan> scans;  // by id
    const CatalogVolume* volume(qint64 id) const;
    const CatalogScan* scan(qint64 id) const;
    // The volume's scans, newest last.
    std::vector<const CatalogScan*> scansOf(qint64 volumeId) const;
};

// How many files and bytes came into a folder and went from it between two scans.
struct FolderChange {
    std::string folder;  // below the root; "" for the root itself
    qint64 filesIn = 0, filesOut = 0, changed = 0;
    std::uint64_t bytesIn = 0, bytesOut = 0;
};

// Two scans compared, with the totals per folder; the differences point into the comparison.
struct ComparisonResult {
    CatalogScan before, after;
    ScanComparison scans;
    std::vector<FolderChange> folders;  // in path order, those with a change only
};

// A scan written out with the index's writers, as `vellomar-cli catalog export` writes it.
struct ScanExport {
    qint64 scanId = 0;
    IndexOptions options;
    int format = 0;  // OutputFormat
    QString path;
};

enum class ExportEnd { Written, WrittenIncomplete, Stopped, Failed };

// The catalog for one window: two connections on threads of their own, one for what the user
// reads (the volumes, searches) and one for the long work (scans, removals, comparisons,
// exports), so a search answers while a scan runs. Reports by signals on the window's thread.
class CatalogSession : public QObject {
    Q_OBJECT
public:
    explicit CatalogSession(const QString& file, QObject* parent = nullptr);
    ~CatalogSession() override;

    const QString& file() const { return file_; }
    const CatalogContents& contents() const { return contents_; }

    // Reads the volumes and scans again; contentsChanged follows.
    void refresh();
    // Starts a search; the pages of an earlier one that still arrive are dropped.
    void search(const SearchQuery& query);
    // The next page of the current search, if it has one and none is on its way; `all`: the
    // rest are wanted, in large pages.
    void fetchMore(bool all = false);
    bool searching() const { return pageWanted_; }

    // Long work; each returns false, doing nothing, while other long work is under way.
    bool startScan(const AddRequest& request);
    bool removeScans(const std::vector<qint64>& ids);
    bool removeVolume(qint64 id);
    bool compare(qint64 before, qint64 after);
    bool exportScan(const ScanExport& request);
    // The changes of a comparison as JSON Lines (what `catalog diff --format jsonl` writes) or CSV.
    bool exportComparison(std::shared_ptr<const ComparisonResult> result, const QString& path, bool csv);
    // The long work under way ends as soon as it can; a stopped scan stores nothing, a stopped
    // comparison or export is not shown or not written.
    void stop();
    bool isBusy() const { return busy_; }
    // Whether stop() was asked for since the work under way (or the last) began.
    bool stopRequested() const { return stop_->load(); }

signals:
    void contentsChanged();
    void searchStarted();
    void hitsArrived(const std::vector<SearchHit>& hits, bool more);
    void scanProgress(qint64 folders, qint64 files);
    // `result.stopped`: nothing stored; `error`: the catalog failed.
    void scanEnded(const AddResult& result, const QString& error);
    void removed(const QString& error);
    void compared(std::shared_ptr<const ComparisonResult> result, const QString& error);
    // `texts`: what the writers reported (the folders the scan could not read, a failure).
    void exported(const QString& path, ExportEnd end, const QStringList& texts);
    // A read of the catalog failed (it is not SQLite, damaged, newer...).
    void failed(const QString& error);
    void busyChanged(bool busy);

private:
    bool startWork(std::function<void(Catalog&)> work, std::function<void(const QString&)> done);
    void requestPage(bool all = false);
    void pollChanges();

    QString file_;
    CatalogContents contents_;
    // Before the threads: the work thread's catalog heeds it.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<CatalogThread> reads_;
    std::unique_ptr<CatalogThread> work_;
    bool busy_ = false;
    // The search: its query, where its next page starts, which one it is.
    SearchQuery query_;
    std::optional<SearchKey> next_;
    quint64 generation_ = 0;
    // The newest search's number, read by the search under way to give up when outdated.
    std::shared_ptr<std::atomic<quint64>> current_ = std::make_shared<std::atomic<quint64>>(0);
    bool pageWanted_ = false;
    // SQLite's count of changes made by other connections, when last read.
    std::optional<qint64> dataVersion_;
    bool polling_ = false;
};
