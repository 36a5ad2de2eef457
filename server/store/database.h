#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace dms::store {

enum class Engine { sqlite, postgresql };

struct DbConfig {
    Engine engine = Engine::sqlite;
    QString sqlitePath;
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;
    QString options; // extra connection options, "key=value;..."
    // Tests only: SQLite's file may not grow beyond this many pages (0: no limit), so that a
    // full disk can be met for real.
    int sqliteMaxPagesForTests = 0;
};

// "sqlite:PATH" or "postgresql://user:pass@host:port/db?opt=val"; throws std::invalid_argument.
DbConfig parseDbUrl(const QString& url);
// The service's own folder in the user's data folder (not created here).
QString defaultDataFolder();
// The default SQLite file in the user's data folder, its folder created if missing.
QString defaultSqlitePath();

// Creates an empty file that only its owner may read and write, unless it exists already.
bool createPrivateFile(const QString& path);

class DbError : public std::runtime_error {
public:
    DbError(const std::string& what, QString code) : std::runtime_error(what), nativeCode(std::move(code)) {}
    QString nativeCode;
};

class Database;

// A prepared statement that throws DbError on failure.
class Query {
public:
    Query(Database& db, const QString& sql);
    Query& bind(const QVariant& value);
    Query& exec();
    // Runs an INSERT ... RETURNING id and yields the new row's id.
    qint64 insertReturningId();
    bool next() { return _q.next(); }
    QVariant value(int i) const { return _q.value(i); }
    QSqlQuery& raw() { return _q; }
    int rowsAffected() const { return _q.numRowsAffected(); }

private:
    Database& _db;
    QSqlQuery _q;
};

class Database {
public:
    explicit Database(DbConfig config);
    ~Database();

    Engine engine() const { return _config.engine; }
    bool isSqlite() const { return _config.engine == Engine::sqlite; }

    // This thread's connection, opened on first use. Use it only on the calling thread and
    // never across a suspension point.
    QSqlDatabase connection();

    // Closes this thread's connection (the next use opens a new one): for a thread about to wait
    // long without the database, so that waiting threads hold no PostgreSQL connections.
    void releaseConnection();

    // Brings the schema to the newest version; safe when several processes start together.
    // Returns warnings about kept data that needs an office's attention (one line each).
    QStringList migrate();

    // Runs `work` in one write transaction (BEGIN IMMEDIATE on SQLite), retrying on lock
    // contention and serialization failures. `work` may run more than once.
    void write(const std::function<void()>& work);
    // Runs `work` in one read transaction, so that it sees one consistent state.
    void read(const std::function<void()>& work);

    // A unique key violation ("duplicate").
    static bool isUniqueViolation(const DbError& e);
    // No room left for the write (disk or file size limit).
    static bool isDiskFull(const DbError& e);

    // A copy of the live SQLite database into `file` (online, consistent).
    void backupTo(const QString& file);

private:
    QString connectionName() const;
    void exec(const QString& sql);
    QStringList convertAmountsToCents();
    void rekeyEmailAddresses(QStringList& warnings);
    void ensureReceiptNumberIndex(QStringList& warnings);
    bool isRetryable(const DbError& e) const;
    DbConfig _config;
    QString _prefix;
};

} // namespace dms::store
