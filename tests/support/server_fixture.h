#pragma once

// Runs the real dms-server on a free loopback port against a fresh database, and talks to it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace servertest {

struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
};

using Fields = QList<QPair<QString, QString>>;

// "sqlite" or "postgresql", from DMS_SERVER_TEST_DB.
QString databaseKind();

// A fresh database for this run: a SQLite file in `dir`, or a new PostgreSQL database inside
// DMS_TEST_PG_URL (fails the test run with a clear message when that variable is missing).
QString freshDatabaseUrl(const QTemporaryDir& dir);

QString serverBinary();

// A direct connection to the database behind `dbUrl` (sqlite:PATH or postgresql://...), for
// setting up old data and checking what the service stored. Remove it with
// QSqlDatabase::removeDatabase(connectionName) when done.
QSqlDatabase openDirect(const QString& dbUrl, const QString& connectionName);

// Runs a dms-server subcommand with `input` on standard input.
struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
CliResult runCli(const QStringList& args, const QByteArray& input = {});

class Server {
public:
    explicit Server(QString dbUrl) : _dbUrl(std::move(dbUrl)) {}
    ~Server();
    // Starts `serve` with test password cost and `extra` options; returns false on failure.
    bool start(const QStringList& extra = {});
    // Environment variables ("TZ=Europe/Berlin") for the next start.
    void setEnvironment(const QStringList& variables) { _environment = variables; }
    int stop();                            // SIGTERM, wait; the exit status (-1 when it crashed or was not running)
    void kill9();                          // SIGKILL, wait
    void signalTerm();                     // SIGTERM without waiting
    int waitForExit();                     // the exit status after signalTerm (-1 when it crashed)
    QString base() const { return _base; } // http://127.0.0.1:PORT
    bool isRunning() const;
    int port() const;
    QByteArray log() const { return _log; }
    // The log with what the running server has written since.
    QByteArray logSoFar();

    Reply post(const QString& endpoint, const Fields& fields);
    Reply upload(const Fields& fields, const QByteArray& fileBytes, const QString& fileName);
    Reply get(const QString& path);
    // Raw bytes on a fresh TCP connection; returns everything the server sent until it closed.
    QByteArray raw(const QByteArray& bytes, int timeoutMs = 10000);

    // Adds a client through the command line; returns its e-mail.
    bool addClient(const QString& email, const QString& password);
    // Signs in; returns the decoded reply object's clientIdHash and clientId.
    QPair<QString, qint64> signIn(const QString& email, const QString& password);

    const QString& dbUrl() const { return _dbUrl; }

private:
    QString _dbUrl;
    std::unique_ptr<QProcess> _process;
    QString _base;
    QByteArray _log;
    QStringList _environment;
};

// A PNG or JPEG of the given size.
QByteArray imageBytes(int width, int height, const char* format = "PNG");

} // namespace servertest
