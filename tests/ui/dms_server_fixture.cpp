/*
 * Wraps servertest::Server for widget tests: the constructor makes a temporary directory and hands
 * the server a sqlite URL for a file inside it, start and stop drive the serve process, and
 * addClient runs the command-line "client add" against that same database. pointApplicationHere
 * aims the application at the server's base address, so it belongs after a successful start. The
 * directory lives as long as the fixture, so the database file outlasts any restart of the server.
 */
#include "dms_server_fixture.h"

#include "classes/kv_env_vars.h"
#include "client_fixture.h"
#include "constants_network.h"

// _dir is declared before _server in the class, so it is built first and its filePath is ready
// when the URL is formed; swapping the two members would dereference an empty pointer.
DmsServerFixture::DmsServerFixture()
    : _dir(std::make_unique<QTemporaryDir>()),
      _server(QStringLiteral("sqlite:") + _dir->filePath(QStringLiteral("dms.sqlite3")))
{
}

DmsServerFixture::~DmsServerFixture()
{
    // Ends the server process before the members are destroyed, _server first and the temporary
    // directory last.
    stop();
}

QString DmsServerFixture::serverProgram()
{
    return servertest::serverBinary();
}

QString DmsServerFixture::start(qint64 clockOffsetSeconds)
{
    QStringList options;
    // A zero offset passes no option at all, so the server keeps its own clock.
    if (clockOffsetSeconds != 0)
        options << QStringLiteral("--clock-offset-for-tests") << QString::number(clockOffsetSeconds);
    // The reason carries the server's log, which the caller prints through QVERIFY2.
    if (!_server.start(options))
        return QStringLiteral("dms-server did not start: ") + QString::fromUtf8(_server.log());
    return QString();
}

void DmsServerFixture::stop()
{
    _server.stop();
}

bool DmsServerFixture::isRunning() const
{
    return _server.isRunning();
}

QString DmsServerFixture::addClient(const QString& email, const QString& password, bool enabled, const QString& name)
{
    // The contact details are fixed sample values; the Afrikaans name is the name plus " (af)",
    // e.g. "Helping Hands (af)".
    QStringList arguments{QStringLiteral("client"),
                          QStringLiteral("add"),
                          QStringLiteral("--db"),
                          _server.dbUrl(),
                          QStringLiteral("--password-cost"),
                          QStringLiteral("test"),
                          QStringLiteral("--email"),
                          email,
                          QStringLiteral("--name"),
                          name,
                          QStringLiteral("--name-af"),
                          name + QStringLiteral(" (af)"),
                          QStringLiteral("--telephone"),
                          QStringLiteral("021 555 0100"),
                          QStringLiteral("--postal-address"),
                          QStringLiteral("PO Box 1\nCape Town"),
                          QStringLiteral("--physical-address"),
                          QStringLiteral("1 Long Street\nCape Town")};
    if (!enabled)
        arguments << QStringLiteral("--disabled");
    // The password goes in on standard input with a trailing newline, so it never appears among
    // the arguments.
    const servertest::CliResult result = servertest::runCli(arguments, password.toUtf8() + '\n');
    // The message puts standard error before standard output.
    if (result.exitCode != 0)
        return QString::fromUtf8(result.err + result.out);
    return QString();
}

void DmsServerFixture::pointApplicationHere() const
{
    test_support::useBackend(_server.base());
}
