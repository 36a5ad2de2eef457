/*
 * Implements the administration subcommands for clients, their staff, receipt checks, backups and
 * audit verification. Commands that change data validate their options first, read any new
 * password from standard input only after validation passes, and then make their changes inside
 * one db.write call. Exit status 0 means success. Status 2 generally marks missing or malformed
 * input, and status 1 marks a client or person not found, a refused change, or something found to
 * repair. Messages go to standard output and errors to standard error.
 */
#include "commands.h"

#include "auth/clock.h"
#include "auth/email_key.h"
#include "auth/passwords.h"
#include "auth/sessions.h"
#include "auth/users.h"
#include "store/audit_log.h"

#include "money.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <iostream>
#include <string>

namespace dms {

using store::Query;

std::optional<QString> readPasswordLine()
{
    std::string line;
    // End of input before any line gives nothing. An empty line gives an empty string.
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // Drops a trailing carriage return so that input piped with CRLF line ends does not carry it
    // into the password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QString::fromStdString(line);
}

namespace {

std::optional<QString> readNewPassword()
{
    const auto password = readPasswordLine();
    if (!password) {
        std::cerr << "No password on standard input. Pipe it in, e.g.: printf '%s\\n' \"$PASSWORD\" | dms-server ...\n";
        return std::nullopt;
    }
    // Checked before anything is written, so a short password leaves the database unchanged.
    if (!auth::isLongEnough(*password)) {
        std::cerr << "The password is too short: it needs at least " << auth::minimumPasswordLength
                  << " characters. Nothing was changed.\n";
        return std::nullopt;
    }
    return password;
}

std::optional<qint64> clientIdByEmail(store::Database& db, const QString& email)
{
    Query q(db, QStringLiteral("SELECT id FROM clients WHERE email_key = ?"));
    q.bind(emailKey(email)).exec();
    if (!q.next()) {
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

} // namespace

int clientAdd(store::Database& db, const CommandArgs& args)
{
    // Only presence is checked here, so these options may still hold empty strings.
    const char* required[] = {"email", "name", "name-af", "telephone", "postal-address", "physical-address"};
    for (const char* r : required) {
        if (!args.option(QString::fromLatin1(r))) {
            std::cerr << "client add: --" << r << " is required.\n";
            return 2;
        }
    }
    const QString email = args.option(QStringLiteral("email"))->trimmed();
    // A value must contain '@' and pass isDeceptiveEmail; beyond that its form is not checked.
    if (!email.contains(QLatin1Char('@')) || isDeceptiveEmail(email)) {
        std::cerr << "client add: --email must be an e-mail address.\n";
        return 2;
    }
    // Both tables are searched because the client's address also becomes its first administrator's
    // sign-in address below.
    if (clientIdByEmail(db, email) || auth::userByEmail(db, email)) {
        std::cerr << "client add: a client or person with this e-mail address exists already.\n";
        return 1;
    }
    // Read only after every check, so a refused command consumes no password from standard input.
    const auto password = readNewPassword();
    if (!password) {
        return 2;
    }
    const QByteArray hash = auth::hashPassword(*password);
    // Optional registration numbers: a missing or empty option binds a null QString variant, so
    // the column receives NULL rather than an empty string.
    auto opt = [&](const char* name) {
        const auto v = args.option(QString::fromLatin1(name));
        return v && !v->isEmpty() ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
    };
    qint64 id = 0;
    try {
        // The client row and its administrator are inserted in the same write call, with the new
        // client id passed straight to insertUser.
        db.write([&] {
            Query q(db,
                    QStringLiteral("INSERT INTO clients (email, email_key, name, name_af, telephone, postal_address, "
                                   "physical_address, fund_number, npo_number, ngo_number, pbo_number, "
                                   "income_tax_number, logo_file_name, enabled, data_version, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, 0, ?) RETURNING id"));
            q.bind(email)
                .bind(emailKey(email))
                .bind(*args.option(QStringLiteral("name")))
                .bind(*args.option(QStringLiteral("name-af")))
                .bind(*args.option(QStringLiteral("telephone")))
                .bind(*args.option(QStringLiteral("postal-address")))
                .bind(*args.option(QStringLiteral("physical-address")))
                .bind(opt("fund-number"))
                .bind(opt("npo-number"))
                .bind(opt("ngo-number"))
                .bind(opt("pbo-number"))
                .bind(opt("income-tax-number"))
                .bind(args.flags.contains(QStringLiteral("disabled")) ? 0 : 1)
                .bind(Clock::nowSeconds());
            id = q.insertReturningId();
            // The organisation's own address signs in as its first administrator.
            auth::insertUser(db, id, *args.option(QStringLiteral("name")), email, hash, KVUserRole::administrator,
                             false);
        });
    } catch (const store::DbError& e) {
        // The lookup above runs outside the write, so another process may insert the same address
        // first. The resulting unique violation is reported as the same conflict, and any other
        // database error propagates.
        if (store::Database::isUniqueViolation(e)) {
            std::cerr << "client add: a client with this e-mail address exists already.\n";
            return 1;
        }
        throw;
    }
    std::cout << "Added client " << id << " <" << email.toStdString() << ">\n";
    return 0;
}

int clientList(store::Database& db)
{
    // Donor and receipt counts come from correlated subqueries, one pair per client row.
    Query q(db,
            QStringLiteral("SELECT c.id, c.email, c.name, c.enabled, "
                           "(SELECT COUNT(*) FROM donors d WHERE d.client_id = c.id), "
                           "(SELECT COUNT(*) FROM receipts r WHERE r.client_id = c.id) FROM clients c ORDER BY c.id"));
    q.exec();
    std::cout << "id\temail\tenabled\tdonors\treceipts\tname\n";
    while (q.next()) {
        // The name, selected as value 2, is printed in the last column so that the output matches
        // the header line.
        std::cout << q.value(0).toLongLong() << '\t' << q.value(1).toString().toStdString() << '\t'
                  << (q.value(3).toLongLong() ? "yes" : "no") << '\t' << q.value(4).toLongLong() << '\t'
                  << q.value(5).toLongLong() << '\t' << q.value(2).toString().toStdString() << '\n';
    }
    return 0;
}

int clientSetEnabled(store::Database& db, const QString& email, bool enabled)
{
    bool found = false;
    db.write([&] {
        const auto id = clientIdByEmail(db, email);
        found = id.has_value();
        if (!found) {
            return;
        }
        // data_version is the value resolveSession reports as dataVersion, so it changes with
        // every enable or disable.
        Query(db, QStringLiteral("UPDATE clients SET enabled = ?, data_version = data_version + 1 WHERE id = ?"))
            .bind(enabled ? 1 : 0)
            .bind(*id)
            .exec();
        // Disabling deletes every session of the client. resolveSession already refuses them
        // through the client's enabled flag, but the rows go as well.
        if (!enabled) {
            auth::endAllSessions(db, *id);
        }
    });
    // found is set inside the write lambda, so the outcome is reported after the write call has
    // returned.
    if (!found) {
        std::cerr << "No client with this e-mail address.\n";
        return 1;
    }
    std::cout << (enabled ? "Enabled " : "Disabled ") << email.toStdString() << '\n';
    return 0;
}

int clientSetPassword(store::Database& db, const QString& email)
{
    // The organisation's address is its first administrator's; any person's address works too.
    const auto user = auth::userByEmail(db, email);
    if (!user) {
        std::cerr << "No client or person with this e-mail address.\n";
        return 1;
    }
    const auto password = readNewPassword();
    if (!password) {
        return 2;
    }
    const QByteArray hash = auth::hashPassword(*password);
    // Not temporary, and with no keepToken every session of this person ends.
    db.write([&] { auth::setUserPassword(db, *user, hash, false); });
    std::cout << "Password changed; every session of " << user->email.toStdString() << " has ended.\n";
    return 0;
}

namespace {

std::optional<auth::User> userOrMessage(store::Database& db, const CommandArgs& args, const char* command)
{
    // Prints its own message, so callers return 1 when nothing comes back.
    const auto email = args.option(QStringLiteral("email"));
    if (!email) {
        std::cerr << "user " << command << ": --email is required.\n";
        return std::nullopt;
    }
    auto user = auth::userByEmail(db, *email);
    if (!user) {
        std::cerr << "user " << command << ": nobody signs in with this e-mail address; see user list.\n";
    }
    return user;
}

} // namespace

int userAdd(store::Database& db, const CommandArgs& args)
{
    for (const char* r : {"client", "email", "name", "role"}) {
        if (!args.option(QString::fromLatin1(r))) {
            std::cerr << "user add: --" << r << " is required.\n";
            return 2;
        }
    }
    // --client names the client by its e-mail address, not by its id.
    const auto clientId = clientIdByEmail(db, *args.option(QStringLiteral("client")));
    if (!clientId) {
        std::cerr << "user add: no client with the e-mail address of --client; see client list.\n";
        return 1;
    }
    const QString email = args.option(QStringLiteral("email"))->trimmed();
    const QString name = args.option(QStringLiteral("name"))->trimmed();
    const auto role = userRoleFromName(*args.option(QStringLiteral("role")));
    if (!email.contains(QLatin1Char('@')) || isDeceptiveEmail(email) || name.isEmpty() || !role) {
        std::cerr << "user add: give --email an e-mail address, --name a name and --role administrator, capturer "
                     "or viewer.\n";
        return 2;
    }
    // Passing the client id lets the client's own address through the clients check; a person
    // already using it is still caught by the users check.
    if (auth::emailTaken(db, *clientId, email)) {
        std::cerr << "user add: this e-mail address already signs somebody in.\n";
        return 1;
    }
    const auto password = readNewPassword();
    if (!password) {
        return 2;
    }
    const QByteArray hash = auth::hashPassword(*password);
    qint64 id = 0;
    // The last argument makes the password temporary, so the new person must choose another at the
    // first sign-in.
    db.write([&] { id = auth::insertUser(db, *clientId, name, email, hash, *role, true); });
    std::cout << "Added " << userRoleName(*role).toStdString() << ' ' << id << " <" << email.toStdString()
              << ">; the password is temporary: a new one is chosen at the first sign-in.\n";
    return 0;
}

int userList(store::Database& db, const CommandArgs& args)
{
    const auto client = args.option(QStringLiteral("client"));
    const auto clientId = client ? clientIdByEmail(db, *client) : std::nullopt;
    if (!clientId) {
        std::cerr << "user list: give --client the e-mail address of a client; see client list.\n";
        // Exit 2 when --client is missing and 1 when it names no client.
        return client ? 1 : 2;
    }
    std::cout << "id\temail\trole\tenabled\tlast sign-in\tname\n";
    for (const auth::User& u : auth::usersOfClient(db, *clientId)) {
        std::cout << u.id << '\t' << u.email.toStdString() << '\t' << userRoleName(u.role).toStdString() << '\t'
                  << (u.enabled ? "yes" : "no") << '\t'
                  << (u.lastSignInAt ? QDateTime::fromSecsSinceEpoch(*u.lastSignInAt)
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                           .toStdString()
                                     : std::string("never"))
                  << '\t' << u.name.toStdString() << '\n';
    }
    return 0;
}

int userSetEnabled(store::Database& db, const CommandArgs& args, bool enabled)
{
    const auto user = userOrMessage(db, args, enabled ? "enable" : "disable");
    if (!user) {
        return 1;
    }
    auth::UserChange outcome = auth::UserChange::notFound;
    // Only the enabled flag is passed and the role is kept, so only disabling can return
    // lastAdministrator, which is why that message names user disable.
    db.write([&] { outcome = auth::changeUser(db, user->clientId, user->id, std::nullopt, enabled); });
    if (outcome == auth::UserChange::lastAdministrator) {
        std::cerr << "user disable: this is the organisation's last enabled administrator; add or enable another "
                     "one first (or disable the whole client with client disable).\n";
        return 1;
    }
    std::cout << (enabled ? "Enabled " : "Disabled; their sessions have ended: ") << user->email.toStdString() << '\n';
    return 0;
}

int userResetPassword(store::Database& db, const CommandArgs& args)
{
    const auto user = userOrMessage(db, args, "reset-password");
    if (!user) {
        return 1;
    }
    const auto password = readNewPassword();
    if (!password) {
        return 2;
    }
    const QByteArray hash = auth::hashPassword(*password);
    // Temporary: the person must choose a new password at the next sign-in, and all of their
    // sessions end.
    db.write([&] { auth::setUserPassword(db, *user, hash, true); });
    std::cout << "Temporary password set for " << user->email.toStdString()
              << "; their sessions have ended and a new password is chosen at the next sign-in.\n";
    return 0;
}

int check(store::Database& db)
{
    int findings = 0;
    db.read([&] {
        // First kind of finding: each receipt with a zero or negative amount counts once.
        Query amounts(db, QStringLiteral("SELECT id, client_id, donor_id, receipt_number, receipt_date, amount_cents "
                                         "FROM receipts WHERE amount_cents <= 0 ORDER BY client_id, id"));
        amounts.exec();
        while (amounts.next()) {
            ++findings;
            std::cout << "receipt id " << amounts.value(0).toLongLong() << " (client " << amounts.value(1).toLongLong()
                      << ", donor " << amounts.value(2).toLongLong() << ", number " << amounts.value(3).toLongLong()
                      << ", " << amounts.value(4).toString().toStdString() << "): amount "
                      << Money::fromCents(amounts.value(5).toLongLong()).toJsonNumber().constData()
                      << "; give it a positive amount, or cancel it\n";
        }
        // Second kind: receipts sharing client, donor and number. The ORDER BY places each such
        // group in consecutive rows, which the loop below relies on.
        Query shared(db, QStringLiteral("SELECT r.client_id, r.donor_id, r.receipt_number, r.id FROM receipts r "
                                        "WHERE EXISTS (SELECT 1 FROM receipts o WHERE o.client_id = r.client_id AND "
                                        "o.donor_id = r.donor_id AND o.receipt_number = r.receipt_number AND "
                                        "o.id <> r.id) ORDER BY r.client_id, r.donor_id, r.receipt_number, r.id"));
        shared.exec();
        std::string line;
        qint64 group[3] = {-1, -1, -1};
        const auto flush = [&] {
            if (!line.empty()) {
                ++findings;
                std::cout << line << "; renumber all but one\n";
                line.clear();
            }
        };
        while (shared.next()) {
            const qint64 key[3] = {shared.value(0).toLongLong(), shared.value(1).toLongLong(),
                                   shared.value(2).toLongLong()};
            // Example: rows (client 1, donor 5, number 100, id 7) and (1, 5, 100, id 9) build one
            // line, "receipt number 100 of client 1, donor 5 is used by receipts id 7, 9", and
            // count as one finding.
            if (!std::equal(key, key + 3, group)) {
                flush();
                std::copy(key, key + 3, group);
                line = "receipt number " + std::to_string(key[2]) + " of client " + std::to_string(key[0]) +
                       ", donor " + std::to_string(key[1]) + " is used by receipts id " +
                       std::to_string(shared.value(3).toLongLong());
            } else {
                line += ", " + std::to_string(shared.value(3).toLongLong());
            }
        }
        // Emits the last group, since no later change of key flushes it.
        flush();
    });
    if (findings == 0) {
        std::cout << "No receipt needs attention.\n";
        return 0;
    }
    std::cout << findings << (findings == 1 ? " finding" : " findings")
              << " to repair in the application (or with SQL); the service starts refusing duplicate receipt "
                 "numbers by index once none are left.\n";
    // Findings make the exit status 1, just as a failure would.
    return 1;
}

bool holdsHashesAboveTestCost(store::Database& db)
{
    Query q(db, QStringLiteral("SELECT password_hash FROM users"));
    q.exec();
    // Stops at the first hash above the test cost; a table with no rows gives false.
    while (q.next()) {
        if (auth::isAboveTestCost(q.value(0).toString().toLatin1())) {
            return true;
        }
    }
    return false;
}

int backup(store::Database& db, const QString& file)
{
    // Only SQLite databases are copied; for PostgreSQL it prints a pg_dump hint and exits with 2.
    if (!db.isSqlite()) {
        std::cerr << "backup copies SQLite databases. For PostgreSQL use its own tool, for example:\n"
                     "  pg_dump --format=custom --file=dms.dump 'postgresql://user@host:5432/dms'\n"
                     "and restore with pg_restore.\n";
        return 2;
    }
    // Refuses an existing file rather than overwriting it.
    if (QFileInfo::exists(file)) {
        std::cerr << "backup: " << file.toStdString() << " exists already; choose a new file name.\n";
        return 1;
    }
    db.backupTo(file);
    std::cout << "Backed up to " << file.toStdString() << '\n';
    return 0;
}

} // namespace dms

namespace dms {

int auditVerify(store::Database& db)
{
    const store::AuditVerdict verdict = store::verifyAudit(db);
    // An empty why means every entry matched; entries gives the number checked.
    if (verdict.why.isEmpty()) {
        std::cout << "The log is whole: " << verdict.entries << " entries checked.\n";
        return 0;
    }
    // A positive brokenId names one entry; otherwise the mismatch is reported for the client's log
    // as a whole.
    if (verdict.brokenId > 0) {
        std::cout << "Log entry " << verdict.brokenId << " (client " << verdict.brokenClientId
                  << ") does not match: " << verdict.why.toStdString() << ".\n";
    } else {
        std::cout << "The log of client " << verdict.brokenClientId << " does not match: " << verdict.why.toStdString()
                  << ".\n";
    }
    return 1;
}

} // namespace dms
