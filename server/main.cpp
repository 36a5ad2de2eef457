// dms-server: the backend service of the Donor Management System and its administration.
#include "api/api.h"
#include "auth/clock.h"
#include "auth/passwords.h"
#include "commands.h"
#include "http/http_types.h"
#include "store/database.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <thread>

using namespace dms;

namespace {

const char* const usage = R"(dms-server: backend service of the Donor Management System

Usage:
  dms-server serve [--db URL] [--listen HOST:PORT] [--threads N] [--tls-cert FILE --tls-key FILE]
                   [--session-idle-hours H] [--session-lifetime-days D] [--max-connections N]
                   [--max-connections-per-peer N] [--mail-key FILE]
      Serves the API under /api/1.0.0/ and logos under /uploads/<clientId>/<file>.
      Prints the address it listens on. Stops on SIGINT/SIGTERM after finishing requests in flight.
      --listen defaults to 127.0.0.1:8787 (port 0 picks a free port).
      --max-connections (default 512) caps open connections, --max-connections-per-peer
      (default a quarter of that) those from one address; over a cap the answer is 503.
      Beyond loopback use --tls-cert/--tls-key (PEM) or a TLS reverse proxy.
      --mail-key (else DMS_SERVER_MAIL_KEY, else mail.key in the folder of the default SQLite
      file) is the key that seals the organisations' mail passwords; it is made with mode 0600
      on first use and kept outside the database: back it up apart from the database.
  dms-server client add --email E --name N --name-af N --telephone T --postal-address A
                        --physical-address A [--fund-number X] [--npo-number X] [--ngo-number X]
                        [--pbo-number X] [--income-tax-number X] [--disabled]
      Adds a client; its password (at least 6 characters) is read as one line from standard input.
  dms-server client list
  dms-server client enable EMAIL
  dms-server client disable EMAIL        (also ends the client's sessions)
  dms-server client set-password EMAIL   (new password from standard input; ends all sessions)
  dms-server user add --client ORG-EMAIL --email E --name N --role administrator|capturer|viewer
      Adds a person who signs in for the client; a temporary password (at least 6 characters) is
      read as one line from standard input, and a new one is chosen at the first sign-in.
  dms-server user list --client ORG-EMAIL
  dms-server user enable --email E
  dms-server user disable --email E      (also ends the person's sessions; never the last administrator)
  dms-server user reset-password --email E  (temporary password from standard input; ends sessions)
  dms-server seed-demo [--donors N] [--receipts N]
      Creates the demonstration organisation demo@example.org with donors, receipts and a logo.
      Password from standard input when piped in, otherwise generated and printed once.
  dms-server check
      Lists receipts to repair: amounts of 0 or below kept from older databases, and receipt
      numbers a donor has more than once (renumber them; the service then enforces unique
      numbers by index). Exit status 0 when there is nothing to repair, 1 otherwise.
  dms-server backup FILE
      Consistent copy of a live SQLite database into FILE (PostgreSQL: use pg_dump).
  dms-server audit verify
      Checks the log of changes and issued documents: each entry must match its hash and follow
      the previous entry of its organisation. Exit status 0 when the log is whole, 1 naming the
      first entry that does not match.

Every command takes --db URL: sqlite:PATH or postgresql://user:password@host:port/database.
Without --db, DMS_SERVER_DB is used, else sqlite:$XDG_DATA_HOME/dms-server/dms.sqlite3
(~/.local/share/dms-server/dms.sqlite3).
)";

// Options that take no value.
bool isFlag(const QString& name)
{
    return name == QLatin1String("disabled") || name == QLatin1String("help");
}

bool parseArgs(const QStringList& args, int from, CommandArgs& out)
{
    for (int i = from; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            QString name = a.mid(2);
            if (const int eq = static_cast<int>(name.indexOf(QLatin1Char('='))); eq > 0) {
                out.options[name.left(eq)] = name.mid(eq + 1);
            } else if (isFlag(name)) {
                out.flags << name;
            } else if (i + 1 < args.size()) {
                out.options[name] = args[++i];
            } else {
                std::cerr << "Option --" << name.toStdString() << " needs a value.\n";
                return false;
            }
        } else {
            out.positional << a;
        }
    }
    return true;
}

int serve(store::Database& db, const CommandArgs& args)
{
    http::ServerOptions options;
    const QString listen = args.option(QStringLiteral("listen")).value_or(QStringLiteral("127.0.0.1:8787"));
    const auto colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    if (!portOk || port < 0 || port > 65535) {
        std::cerr << "--listen wants HOST:PORT, e.g. 127.0.0.1:8787\n";
        return 2;
    }
    QString host = listen.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    options.host = host.toStdString();
    options.port = static_cast<unsigned short>(port);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = args.option(QStringLiteral("threads")).value_or(QString::number(cores)).toInt();
    if (threads < 1 || threads > 256) {
        std::cerr << "--threads wants a number from 1 to 256\n";
        return 2;
    }
    options.ioThreads = threads;
    // Database work blocks; sign-ins waiting for a hashing slot get threads of their own.
    options.workerThreads = 2 * threads + 2 + api::ApiSettings{}.maxPendingSignIns;
    if (const auto max = args.option(QStringLiteral("max-connections"))) {
        options.maxConnections = static_cast<std::size_t>(std::max(1, max->toInt()));
    }
    options.maxConnectionsPerPeer = std::max<std::size_t>(1, options.maxConnections / 4);
    if (const auto perPeer = args.option(QStringLiteral("max-connections-per-peer"))) {
        bool ok = false;
        const int n = perPeer->toInt(&ok);
        if (!ok || n < 1) {
            std::cerr << "--max-connections-per-peer wants a positive number\n";
            return 2;
        }
        options.maxConnectionsPerPeer = static_cast<std::size_t>(n);
    }
    // Test runs only: a short request deadline, so that cutting a request is quick to test.
    if (const auto deadline = args.option(QStringLiteral("request-deadline-for-tests"))) {
        std::cerr << "WARNING: --request-deadline-for-tests: a changed request deadline, for automated tests only\n";
        options.requestDeadline = std::chrono::seconds(std::max(1, deadline->toInt()));
        options.sendTimeout = options.requestDeadline;
    }
    const auto cert = args.option(QStringLiteral("tls-cert"));
    const auto key = args.option(QStringLiteral("tls-key"));
    if (cert.has_value() != key.has_value()) {
        std::cerr << "--tls-cert and --tls-key go together\n";
        return 2;
    }
    if (cert) {
        options.tlsCert = cert->toStdString();
        options.tlsKey = key->toStdString();
    }

    api::ApiSettings settings;
    if (const auto h = args.option(QStringLiteral("session-idle-hours"))) {
        settings.sessions.idleSeconds = static_cast<qint64>(h->toDouble() * 3600);
    }
    if (const auto d = args.option(QStringLiteral("session-lifetime-days"))) {
        settings.sessions.lifetimeSeconds = static_cast<qint64>(d->toDouble() * 86400);
    }
    if (settings.sessions.idleSeconds <= 0 || settings.sessions.lifetimeSeconds <= 0) {
        std::cerr << "session times must be positive\n";
        return 2;
    }
    settings.mailKeyPath =
        args.option(QStringLiteral("mail-key")).value_or(qEnvironmentVariable("DMS_SERVER_MAIL_KEY"));
    if (settings.mailKeyPath.isEmpty()) {
        settings.mailKeyPath = store::defaultDataFolder() + QStringLiteral("/mail.key");
    }
    auth::prepareDummyHash();
    api::Api api(db, settings);
    options.uploadPath = api.uploadPath();
    options.bulkPaths = api.bulkPaths();
    options.uploadCheckField = "clientIdHash";
    options.uploadCheck = [&api](const http::Request& r, const http::FormFields& fields) {
        return api.checkUpload(r, fields);
    };
    if (options.host != "127.0.0.1" && options.host != "::1" && options.host != "localhost" &&
        options.tlsCert.empty()) {
        std::cerr << "warning: listening beyond loopback without TLS; put a TLS reverse proxy in front\n";
    }
    http::runServer(
        options, [&api](const http::Request& r) { return api.handle(r); },
        [&options](const std::string& address) {
            std::printf("dms-server listening on %s://%s\n", options.tlsCert.empty() ? "http" : "https",
                        address.c_str());
            std::fflush(stdout);
        });
    std::fprintf(stderr, "dms-server stopped\n");
    return 0;
}

int run(const QStringList& args)
{
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h") ||
        args[1] == QLatin1String("help")) {
        std::cout << usage;
        return args.size() < 2 ? 2 : 0;
    }
    const QString command = args[1];
    QString sub;
    int from = 2;
    if (command == QLatin1String("client")) {
        if (args.size() < 3) {
            std::cerr << "client needs one of: add, list, enable, disable, set-password\n";
            return 2;
        }
        sub = args[2];
        from = 3;
    }
    if (command == QLatin1String("user")) {
        if (args.size() < 3) {
            std::cerr << "user needs one of: add, list, enable, disable, reset-password\n";
            return 2;
        }
        sub = args[2];
        from = 3;
    }
    if (command == QLatin1String("audit")) {
        if (args.size() < 3 || args[2] != QLatin1String("verify")) {
            std::cerr << "audit needs: verify\n";
            return 2;
        }
        from = 3;
    }
    CommandArgs parsed;
    if (!parseArgs(args, from, parsed)) {
        return 2;
    }
    if (parsed.flags.contains(QStringLiteral("help"))) {
        std::cout << usage;
        return 0;
    }
    // Test runs only: cheaper hashes and a shifted clock, each announced loudly.
    const QString cost = parsed.option(QStringLiteral("password-cost")).value_or(QStringLiteral("production"));
    if (cost != QLatin1String("production") && cost != QLatin1String("test")) {
        std::cerr << "--password-cost is production or test\n";
        return 2;
    }
    if (cost == QLatin1String("test")) {
        std::cerr << "WARNING: --password-cost test: weak password hashes, for automated tests only\n";
    }
    if (const auto offset = parsed.option(QStringLiteral("clock-offset-for-tests"))) {
        std::cerr << "WARNING: --clock-offset-for-tests: the clock is shifted, for automated tests only\n";
        Clock::setOffsetSeconds(offset->toLongLong());
    }
    auth::initPasswords(cost == QLatin1String("test") ? auth::PasswordCost::test : auth::PasswordCost::production);

    QString url = parsed.option(QStringLiteral("db")).value_or(qEnvironmentVariable("DMS_SERVER_DB"));
    if (url.isEmpty()) {
        url = QStringLiteral("sqlite:") + store::defaultSqlitePath();
    }
    store::DbConfig config = store::parseDbUrl(url);
    // Test runs only: a SQLite file that may not grow, so that a full disk is met for real.
    if (const auto pages = parsed.option(QStringLiteral("sqlite-max-pages-for-tests"))) {
        std::cerr << "WARNING: --sqlite-max-pages-for-tests: the database may not grow, for automated tests only\n";
        config.sqliteMaxPagesForTests = std::max(1, pages->toInt());
    }
    store::Database db(config);
    for (const QString& warning : db.migrate()) {
        std::cerr << "warning: " << warning.toStdString() << '\n';
    }
    if (cost == QLatin1String("test") && holdsHashesAboveTestCost(db)) {
        std::cerr << "--password-cost test refuses this database: it holds password hashes of production "
                     "cost, so it is no test database.\n";
        return 2;
    }

    if (command == QLatin1String("serve")) {
        return serve(db, parsed);
    }
    if (command == QLatin1String("client")) {
        if (sub == QLatin1String("add")) {
            return clientAdd(db, parsed);
        }
        if (sub == QLatin1String("list")) {
            return clientList(db);
        }
        if ((sub == QLatin1String("enable") || sub == QLatin1String("disable") ||
             sub == QLatin1String("set-password")) &&
            parsed.positional.size() == 1) {
            if (sub == QLatin1String("set-password")) {
                return clientSetPassword(db, parsed.positional[0]);
            }
            return clientSetEnabled(db, parsed.positional[0], sub == QLatin1String("enable"));
        }
        std::cerr << "Unknown or incomplete client command; see dms-server --help\n";
        return 2;
    }
    if (command == QLatin1String("user")) {
        if (sub == QLatin1String("add")) {
            return userAdd(db, parsed);
        }
        if (sub == QLatin1String("list")) {
            return userList(db, parsed);
        }
        if (sub == QLatin1String("enable") || sub == QLatin1String("disable")) {
            return userSetEnabled(db, parsed, sub == QLatin1String("enable"));
        }
        if (sub == QLatin1String("reset-password")) {
            return userResetPassword(db, parsed);
        }
        std::cerr << "Unknown user command; see dms-server --help\n";
        return 2;
    }
    if (command == QLatin1String("seed-demo")) {
        return seedDemo(db, parsed);
    }
    if (command == QLatin1String("check")) {
        return check(db);
    }
    if (command == QLatin1String("audit")) {
        return auditVerify(db);
    }
    if (command == QLatin1String("backup") && parsed.positional.size() == 1) {
        return backup(db, parsed.positional[0]);
    }
    std::cerr << "Unknown command " << command.toStdString() << "; see dms-server --help\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(QCoreApplication::arguments());
    } catch (const std::exception& e) {
        std::cerr << "dms-server: " << e.what() << '\n';
        return 1;
    }
}
