#include "Sqlite.h"

#include <QFile>
#include <QUtf8StringView>
#include <mutex>
#include <thread>
#include <sqlite3.h>

namespace {

// Long enough for a window's search to wait out another process's scan commit; a scan holds
// the write lock for the whole of its transaction, so a second writer waits for it.
constexpr int BusyTimeoutMs = 60 * 60 * 1000;

}  // namespace

QString SqliteMessage(sqlite3* db, int code) {
    const int primary = code & 0xff;
    QString what;
    switch (primary) {
    case SQLITE_NOTADB: what = QStringLiteral("the file is not a catalog (not an SQLite database)"); break;
    case SQLITE_CORRUPT: what = QStringLiteral("the catalog file is damaged"); break;
    case SQLITE_FULL: what = QStringLiteral("the disk is full"); break;
    case SQLITE_READONLY: what = QStringLiteral("the catalog file may not be written"); break;
    case SQLITE_BUSY: what = QStringLiteral("the catalog is locked by another program"); break;
    case SQLITE_CANTOPEN: what = QStringLiteral("the catalog file cannot be opened"); break;
    case SQLITE_IOERR: what = QStringLiteral("the catalog file cannot be read or written"); break;
    case SQLITE_PERM: what = QStringLiteral("no permission to use the catalog file"); break;
    default: break;
    }
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    if (what.isEmpty()) return detail;
    return what + QStringLiteral(" (") + detail + u')';
}

void BindRootText(Statement& statement, int index, std::string_view bytes) {
    if (QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8())
        statement.bind(index, bytes);
    else
        statement.bindBlob(index, bytes);
}

void ThrowSqlite(sqlite3* db, int code) { throw CatalogError(SqliteMessage(db, code), code & 0xff); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

namespace {

// `copy`: SQLite keeps a copy of the bytes (SQLITE_TRANSIENT), else it reads them where they
// are until the statement has run (SQLITE_STATIC).
void bindText(sqlite3_stmt* stmt, int index, std::string_view text, bool copy) {
    sqlite3_bind_text64(stmt, index, text.data(), text.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
}

void bindBlob(sqlite3_stmt* stmt, int index, std::string_view bytes, bool copy) {
    // A zero-length blob must still be a blob, not NULL.
    sqlite3_bind_blob64(stmt, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                        copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

}  // namespace

Statement& Statement::bind(int index, std::string_view text) {
    bindText(stmt_, index, text, true);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    ::bindBlob(stmt_, index, bytes, true);
    return *this;
}

Statement& Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return bind(index, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

Statement& Statement::bindUncopied(int index, std::string_view text) {
    bindText(stmt_, index, text, false);
    return *this;
}

Statement& Statement::bindUncopiedBlob(int index, std::string_view bytes) {
    ::bindBlob(stmt_, index, bytes, false);
    return *this;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    ThrowSqlite(db_, rc);
}

void Statement::run() {
    step();
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string_view Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string_view();
}

QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
}

SqliteConnection::SqliteConnection(const QString& file, bool readOnly, bool immutable)
    : SqliteConnection(QFile::encodeName(file), readOnly, immutable) {}

SqliteConnection::SqliteConnection(const QByteArray& file, bool readOnly, bool immutable)
    : file_(QString::fromUtf8(file)) {
    // SQLite counts its memory under a lock of the whole process on every allocation; nothing
    // here reads the counts, and a scan allocates for each row. Only possible before SQLite's
    // first use in the process (it then refuses, harmlessly).
    static std::once_flag uncounted;
    std::call_once(uncounted, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    QByteArray name = file;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_EXRESCODE;
    if (immutable) {
        // The name percent-encoded, so that no byte of it is read as part of the URI.
        name = "file:" + name.toPercentEncoding("/") + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = SqliteMessage(db_, rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw CatalogError(QStringLiteral("%1: %2").arg(file_, text), rc & 0xff);
    }
    sqlite3_busy_handler(db_, &SqliteConnection::waitForLock, this);
    sqlite3_extended_result_codes(db_, 1);
}

// SQLite's own busy timeout sleeps deaf to everything: Ctrl-C, or the window's stop, would
// only take effect once the other writer is done, and then the work it meant to stop runs.
int SqliteConnection::waitForLock(void* self, int tries) {
    auto* c = static_cast<SqliteConnection*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) c->waitingSince_ = now;
    if (c->stop_ && c->stop_->load()) return 0;
    if (now - c->waitingSince_ >= std::chrono::milliseconds(BusyTimeoutMs)) return 0;
    // Short sleeps first, for the lock of a commit; then a tenth of a second, which a
    // person pressing stop does not notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 1 : tries < 30 ? 10 : 100));
    return 1;
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

void SqliteConnection::exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

std::int64_t SqliteConnection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t SqliteConnection::changes() const { return sqlite3_changes64(db_); }

Transaction::Transaction(SqliteConnection& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

ReadTransaction::ReadTransaction(SqliteConnection& db) : db_(db) {
    if (sqlite3_get_autocommit(db_.handle()) == 0) return;
    db_.exec("BEGIN");
    began_ = true;
}

ReadTransaction::~ReadTransaction() {
    if (began_) sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}
