#pragma once

#include "server_fixture.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// The real dms-server (servertest::Server) on a fresh SQLite file for a widget test, with the
// application's settings pointed at it.
class DmsServerFixture {
public:
    DmsServerFixture();
    ~DmsServerFixture();

    // <dir of the test program>/dms-server: tests and programs share the build's bin folder.
    static QString serverProgram();

    // Starts `serve` on 127.0.0.1:0. A clock offset shifts the server's "now" (tests that fix
    // today's date). Empty result: started; else the reason.
    QString start(qint64 clockOffsetSeconds = 0);
    void stop();
    bool isRunning() const;

    // "sqlite:<file>" of this fixture's database.
    QString databaseUrl() const { return _server.dbUrl(); }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const { return _server.base(); }

    // Adds a client through the command line; the password goes in on standard input.
    // Empty result: added; else the server's message.
    QString addClient(const QString& email, const QString& password, bool enabled = true,
                      const QString& name = QStringLiteral("Helping Hands"));

    // The service's standard error so far: its access lines, one per request.
    QByteArray serverLog() { return _server.logSoFar(); }

    // Sets ConstantsNetwork's settings to this server (apiURL, uploads, version "1.0.0") and
    // gives the stores a fresh start (test_support::useBackend).
    void pointApplicationHere() const;

private:
    std::unique_ptr<QTemporaryDir> _dir;
    servertest::Server _server;
};
