/*
 * Runs the server binary as a child process against a fresh database and talks to it over HTTP.
 * freshDatabaseUrl gives either a SQLite file in a temporary directory or, when DMS_SERVER_TEST_DB
 * is postgresql, a new uniquely named PostgreSQL database created through an admin connection.
 * Server::start launches `serve` on a loopback port and reads the address from its stdout. post,
 * upload and get block on one shared QNetworkAccessManager until the reply ends, while raw writes
 * bytes straight to the socket. Every request URL is built from the address that start records, so
 * start must succeed first.
 */
#include "server_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>

namespace servertest {

QString databaseKind()
{
    // Any value other than postgresql, a misspelling included, means SQLite in freshDatabaseUrl.
    const QString kind = qEnvironmentVariable("DMS_SERVER_TEST_DB", QStringLiteral("sqlite"));
    return kind;
}

QString freshDatabaseUrl(const QTemporaryDir& dir)
{
    if (databaseKind() != QLatin1String("postgresql")) {
        return QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("dms.sqlite3"));
    }
    const QString admin = qEnvironmentVariable("DMS_TEST_PG_URL");
    if (admin.isEmpty()) {
        std::fprintf(stderr, "FAIL: DMS_TEST_PG_URL is not set. Run the tests through scripts/test, or "
                             "`source scripts/pg-throwaway && pg_throwaway_start` first.\n");
        // This ends the whole test run, not just one case.
        std::exit(1);
    }
    const QUrl url(admin);
    // A random 64-bit value in hex keeps names apart across runs that share one PostgreSQL server.
    // The name holds only lowercase letters and digits, so CREATE DATABASE can take it unquoted.
    const QString name = QStringLiteral("dms_test_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        // When the URL has an empty path, the CREATE is run from the postgres database.
        db.setDatabaseName(url.path().mid(1).isEmpty() ? QStringLiteral("postgres") : url.path().mid(1));
        if (!db.open()) {
            std::fprintf(stderr, "FAIL: cannot reach PostgreSQL at DMS_TEST_PG_URL: %s\n",
                         qPrintable(db.lastError().text()));
            std::exit(1);
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE ") + name)) {
            std::fprintf(stderr, "FAIL: CREATE DATABASE failed: %s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    QUrl out = url;
    // The result keeps the admin URL's scheme, host, port and credentials and only replaces the
    // path with the new database's name.
    out.setPath(QLatin1Char('/') + name);
    return out.toString();
}

QSqlDatabase openDirect(const QString& dbUrl, const QString& connectionName)
{
    QSqlDatabase db;
    // "sqlite:" is 7 characters long, so mid(7) leaves the file path that freshDatabaseUrl
    // appended.
    if (dbUrl.startsWith(QLatin1String("sqlite:"))) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(dbUrl.mid(7));
    } else {
        const QUrl url(dbUrl);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
    }
    // A failed open is only printed, and the handle is returned anyway.
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(dbUrl), qPrintable(db.lastError().text()));
    }
    return db;
}

QString serverBinary()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dms-server");
}

CliResult runCli(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(serverBinary(), args);
    p.waitForStarted();
    // Closing the write channel after the input (such as a password line) lets a command that
    // reads stdin see end of input.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A crash gives exit code -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

Server::~Server()
{
    stop();
}

bool Server::start(const QStringList& extra)
{
    _process = std::make_unique<QProcess>();
    // Listening on port 0 makes the server pick a free port and report it on stdout. The extra
    // arguments come after these defaults.
    QStringList args = {QStringLiteral("serve"),
                        QStringLiteral("--db"),
                        _dbUrl,
                        QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--threads"),
                        QStringLiteral("2"),
                        QStringLiteral("--password-cost"),
                        QStringLiteral("test")};
    args << extra;
    if (!_environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : _environment) {
            // Each entry is NAME=value, split at the first '='.
            const auto eq = variable.indexOf(QLatin1Char('='));
            env.insert(variable.left(eq), variable.mid(eq + 1));
        }
        _process->setProcessEnvironment(env);
    }
    if (qEnvironmentVariableIsSet("DMS_TEST_SERVER_LOG")) {
        _process->setProcessChannelMode(QProcess::ForwardedErrorChannel); // for debugging a run
    }
    // The server ends with the test even when the test itself is killed or aborts.
    _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _process->start(serverBinary(), args);
    if (!_process->waitForStarted(10000)) {
        return false;
    }
    QByteArray out;
    // Polls up to 300 times at 100 ms each, about 30 seconds in all, for the first complete line,
    // and stops early if the server exits.
    for (int i = 0; i < 300 && !out.contains('\n'); ++i) {
        _process->waitForReadyRead(100);
        out += _process->readAllStandardOutput();
        if (_process->state() != QProcess::Running) {
            break;
        }
    }
    const int at = out.indexOf("listening on ");
    if (at < 0) {
        _log += _process->readAllStandardError();
        std::fprintf(stderr, "server did not start: %s\n%s\n", out.constData(), _log.constData());
        return false;
    }
    // 13 is the length of "listening on ", so the rest of the line, trimmed, becomes the base
    // address for every request.
    _base = QString::fromUtf8(out.mid(at + 13).trimmed());
    return true;
}

QByteArray Server::logSoFar()
{
    if (_process) {
        _log += _process->readAllStandardError();
    }
    return _log;
}

bool Server::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

int Server::stop()
{
    int status = -1;
    // terminate sends SIGTERM. The status stays -1 when no server was running or when it ended by
    // a crash.
    if (_process && _process->state() == QProcess::Running) {
        _process->terminate();
        _process->waitForFinished(30000);
        if (_process->exitStatus() == QProcess::NormalExit) {
            status = _process->exitCode();
        }
    }
    // Stderr is collected even if the process had already exited, so logSoFar still shows its
    // output after stop.
    if (_process) {
        _log += _process->readAllStandardError();
    }
    _process.reset();
    return status;
}

// This only sends SIGTERM and returns at once. Use waitForExit to reap the process and get its
// exit code.
void Server::signalTerm()
{
    if (_process) {
        _process->terminate();
    }
}

int Server::waitForExit()
{
    if (!_process) {
        return -1;
    }
    _process->waitForFinished(30000);
    // The result is -1 unless the process has really stopped with a normal exit, so a timeout is
    // never taken for an exit code.
    const int status = _process->exitStatus() == QProcess::NormalExit && _process->state() == QProcess::NotRunning
                           ? _process->exitCode()
                           : -1;
    _log += _process->readAllStandardError();
    _process.reset();
    return status;
}

void Server::kill9()
{
    if (_process && _process->state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(_process->processId()), SIGKILL);
        _process->waitForFinished(10000);
    }
    _process.reset();
}

int Server::port() const
{
    // The port is parsed from the address start read. If there is no address yet, QUrl gives -1.
    return QUrl(_base).port();
}

namespace {

QNetworkAccessManager& manager()
{
    // One manager is shared by every request for the life of the process.
    static QNetworkAccessManager m;
    return m;
}

Reply finish(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The 30-second timer also quits the loop, so a stuck reply returns with whatever status and
    // body it has instead of hanging the test.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, so the loop runs only while
    // the reply is still pending.
    if (!reply->isFinished()) {
        loop.exec();
    }
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.contentType = reply->rawHeader("Content-Type");
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        // Header names are lowercased so that lookups do not depend on the server's casing.
        r.headers.insert(name.toLower(), value);
    }
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

QByteArray formEncode(const QString& s)
{
    // Leaves '*' unencoded, percent-encodes '~', and turns encoded spaces into '+' as form bodies
    // expect. Example: "a b~" becomes a+b%7E.
    return QUrl::toPercentEncoding(s, "*", "~").replace("%20", "+");
}

} // namespace

Reply Server::post(const QString& endpoint, const Fields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += formEncode(name) + '=' + formEncode(value);
    }
    // Endpoints are relative to the versioned API root, for example clients/login.php.
    QNetworkRequest request(QUrl(_base + QStringLiteral("/api/1.0.0/") + endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded; charset=utf-8");
    return finish(manager().post(request, body));
}

Reply Server::upload(const Fields& fields, const QByteArray& fileBytes, const QString& fileName)
{
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    QHttpPart file;
    // The file always comes after the plain fields, under the field name txtFile.
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"txtFile\"; filename=\"%1\"").arg(fileName));
    file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    file.setBody(fileBytes);
    multi->append(file);
    QNetworkRequest request(QUrl(_base + QStringLiteral("/api/1.0.0/clients/upload_client_logo.php")));
    QNetworkReply* reply = manager().post(request, multi);
    // The multipart object is on the heap and parented to the reply, so it lives until the upload
    // ends and is deleted with the reply.
    multi->setParent(reply);
    return finish(reply);
}

Reply Server::get(const QString& path)
{
    return finish(manager().get(QNetworkRequest(QUrl(_base + path))));
}

QByteArray Server::raw(const QByteArray& bytes, int timeoutMs)
{
    QTcpSocket socket;
    // Talks plain TCP to the server's port, so a test can send any bytes, including partial or
    // malformed HTTP.
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port()));
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    socket.write(bytes);
    socket.flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    QElapsedTimer quiet;
    quiet.start();
    // Reads until the server closes the connection, timeoutMs passes, or a second of silence
    // follows some data. A server that never answers gives an empty result after timeoutMs.
    while (t.elapsed() < timeoutMs) {
        if (socket.waitForReadyRead(100)) {
            got += socket.readAll();
            quiet.restart();
        } else if (socket.state() != QAbstractSocket::ConnectedState) {
            break;
        } else if (!got.isEmpty() && quiet.elapsed() > 1000) {
            break; // a kept-alive connection after a complete reply
        }
    }
    // Collects bytes that arrived between the last wait and the end of the loop.
    got += socket.readAll();
    return got;
}

bool Server::addClient(const QString& email, const QString& password)
{
    // The password goes in on stdin with a trailing newline instead of as an argument. The names
    // are built from the email, so each client gets its own.
    const CliResult r = runCli({QStringLiteral("client"),
                                QStringLiteral("add"),
                                QStringLiteral("--db"),
                                _dbUrl,
                                QStringLiteral("--password-cost"),
                                QStringLiteral("test"),
                                QStringLiteral("--email"),
                                email,
                                QStringLiteral("--name"),
                                QStringLiteral("Organisation ") + email,
                                QStringLiteral("--name-af"),
                                QStringLiteral("Organisasie ") + email,
                                QStringLiteral("--telephone"),
                                QStringLiteral("021 555 0101"),
                                QStringLiteral("--postal-address"),
                                QStringLiteral("Posbus 1\nStellenbosch"),
                                QStringLiteral("--physical-address"),
                                QStringLiteral("1 Kerkstraat\nStellenbosch"),
                                QStringLiteral("--pbo-number"),
                                QStringLiteral("930000001")},
                               password.toUtf8() + '\n');
    if (r.exitCode != 0) {
        std::fprintf(stderr, "client add failed: %s\n", r.err.constData());
    }
    return r.exitCode == 0;
}

QPair<QString, qint64> Server::signIn(const QString& email, const QString& password)
{
    const Reply r = post(QStringLiteral("clients/login.php"),
                         {{QStringLiteral("emailAddress"), email}, {QStringLiteral("password"), password}});
    // If the body is not a JSON object, the result is an empty hash and id 0.
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    return {o.value(QLatin1String("clientIdHash")).toString(), o.value(QLatin1String("clientId")).toInteger()};
}

QByteArray imageBytes(int width, int height, const char* format)
{
    // Makes one solid colour at the given size, encoded in `format`, for example "PNG".
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x87, 0xC1, 0x52));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace servertest
