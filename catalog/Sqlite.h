#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A failure of the catalog file, with the text to show. `code` is SQLite's primary result
// code (SQLITE_FULL, SQLITE_READONLY, SQLITE_NOTADB...), 0 when the fault is not SQLite's.
class CatalogError : public std::runtime_error {
public:
    CatalogError(const QString& text, int code = 0)
        : std::runtime_error(text.toStdString()), text_(text), code_(code) {}
    const QString& text() const { return text_; }
    int code() const { return code_; }

private:
    QString text_;
    int code_;
};

// One prepared statement; every value goes in as a bound parameter.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);  // as TEXT (UTF-8)
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bind(int index, const QString& text);
    Statement& bindNull(int index);
    // Bound without a copy: the bytes must stay as they are until the statement has run.
    Statement& bindUncopied(int index, std::string_view text);
    Statement& bindUncopiedBlob(int index, std::string_view bytes);
    // True while there is a row; throws CatalogError on failure.
    bool step();
    // Runs a statement that returns no rows, then makes it ready for another run.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    std::string_view blob(int column) const;
    QString text(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The connection, opened with the settings every user of the catalog shares.
class SqliteConnection {
public:
    // `readOnly`: for those that only read (search, list, export, diff). `immutable`: the
    // file is on read-only media, where SQLite can make no lock files beside it.
    // `file` as its exact bytes (a name that is no UTF-8 included); the text form is for
    // messages and for callers that only have a text.
    SqliteConnection(const QByteArray& file, bool readOnly, bool immutable = false);
    SqliteConnection(const QString& file, bool readOnly, bool immutable = false);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return db_; }
    // While the catalog is locked by another writer, a statement waits (up to an hour); once
    // `stop` is set, the wait ends and the statement fails with SQLITE_BUSY.
    void setStop(const std::atomic<bool>* stop) { stop_ = stop; }
    void exec(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    std::int64_t lastInsertId() const;
    std::int64_t changes() const;
    const QString& file() const { return file_; }

private:
    static int waitForLock(void* self, int tries);

    sqlite3* db_ = nullptr;
    QString file_;
    const std::atomic<bool>* stop_ = nullptr;
    std::chrono::steady_clock::time_point waitingSince_;
};

// Binds a path's bytes to a TEXT column: as text when they are UTF-8, else as a blob that keeps
// them exactly (SQLite keeps a blob as it is in any column). Read back with Statement::blob.
void BindRootText(Statement& statement, int index, std::string_view bytes);

// The text to show for SQLite's result `code` on `db` (null: the code alone).
QString SqliteMessage(sqlite3* db, int code);
[[noreturn]] void ThrowSqlite(sqlite3* db, int code);

// BEGIN IMMEDIATE ... COMMIT; rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(SqliteConnection& db);
    ~Transaction();
    void commit();

private:
    SqliteConnection& db_;
    bool done_ = false;
};

// One snapshot for many reads: without it each statement begins and ends a read transaction
// of its own (locks taken and the file looked at every time), which is most of the cost of a
// point query. Nothing is begun when a transaction is open already.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteConnection& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SqliteConnection& db_;
    bool began_ = false;
};
