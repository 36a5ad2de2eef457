/*
 * Builds a database in schema version 1, the layout the migration tests start from. The statement
 * list holds that schema with {PK} and {BLOB} placeholders, exec runs one statement with optional
 * positional bindings, and createVersion1Database fills those placeholders for SQLite or
 * PostgreSQL, runs every statement, and then inserts one client, one donor and a receipt per
 * amount. setPassword drives the command-line tool against such a database, so a test can build an
 * old database first and then let the tool migrate it.
 */
#pragma once

// Databases as older versions of the service left them, for the migration tests.

#include "server_fixture.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace servertest {

// The schema as the service created it before amounts were cents (schema version 1).
inline const char* const schemaVersion1[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE clients (id {PK}, email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL, name_af TEXT NOT NULL, telephone TEXT NOT NULL,"
    " postal_address TEXT NOT NULL, physical_address TEXT NOT NULL,"
    " fund_number TEXT, npo_number TEXT, ngo_number TEXT, pbo_number TEXT, income_tax_number TEXT,"
    " logo_file_name TEXT, enabled INTEGER NOT NULL, password_hash TEXT NOT NULL,"
    " data_version BIGINT NOT NULL DEFAULT 0, created_at BIGINT NOT NULL)",
    "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY,"
    " client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
    " created_at BIGINT NOT NULL, last_used_at BIGINT NOT NULL)",
    "CREATE INDEX sessions_client ON sessions(client_id)",
    "CREATE TABLE login_failures (id {PK}, email_key TEXT NOT NULL, failed_at BIGINT NOT NULL)",
    "CREATE INDEX login_failures_key ON login_failures(email_key, failed_at)",
    "CREATE TABLE donors (id {PK}, client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
    " id_hash TEXT NOT NULL UNIQUE, donor_number BIGINT NOT NULL,"
    " category TEXT NOT NULL, id_number TEXT NOT NULL, id_type TEXT, country_of_issue TEXT,"
    " income_tax_number TEXT NOT NULL, status TEXT NOT NULL,"
    " title TEXT, initials TEXT, first_name TEXT, last_name TEXT, trading_name TEXT,"
    " physical_address TEXT NOT NULL, postal_address TEXT NOT NULL, language TEXT NOT NULL,"
    " gender TEXT NOT NULL, email_address TEXT NOT NULL, birth_date TEXT,"
    " telephone_number TEXT, mobile_number TEXT,"
    " UNIQUE (client_id, donor_number), UNIQUE (client_id, id))",
    "CREATE TABLE receipts (id {PK}, client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
    " id_hash TEXT NOT NULL UNIQUE, donor_id BIGINT NOT NULL,"
    " receipt_number BIGINT NOT NULL, receipt_date TEXT NOT NULL,"
    " amount DOUBLE PRECISION NOT NULL, description TEXT,"
    " FOREIGN KEY (client_id, donor_id) REFERENCES donors(client_id, id))",
    "CREATE INDEX receipts_client_date ON receipts(client_id, receipt_date)",
    "CREATE INDEX receipts_client_donor ON receipts(client_id, donor_id)",
    "CREATE TABLE logos (client_id BIGINT PRIMARY KEY REFERENCES clients(id) ON DELETE CASCADE,"
    " file_name TEXT NOT NULL, content_type TEXT NOT NULL, data {BLOB} NOT NULL, updated_at BIGINT NOT NULL)",
    "INSERT INTO schema_version (version) VALUES (1)",
};

// Runs one statement on db. The values bind in order to the ? marks. On failure it logs the SQL
// with the driver's error text and returns false.
inline bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    bool ok = false;
    if (values.isEmpty()) {
        ok = q.exec(sql); // PostgreSQL's driver cannot prepare DDL
    } else {
        q.prepare(sql);
        for (const QVariant& v : values) {
            q.addBindValue(v);
        }
        ok = q.exec();
    }
    if (!ok) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

// A database of schema version 1 holding one client (old@example.org, named Old) with one donor and receipts of
// `amounts`, all dated in the current month.
inline bool createVersion1Database(const QString& url, const QList<double>& amounts,
                                   const QString& passwordHash = QStringLiteral("not-a-hash"))
{
    // Every step is chained with &&, so after the first failure no later statement runs and the
    // false result is returned.
    bool ok = true;
    {
        // The connection is named old, and it lives only inside this block so that removeDatabase
        // below finds no handle still in use.
        QSqlDatabase db = openDirect(url, QStringLiteral("old"));
        // The URL scheme picks the dialect: a sqlite: prefix means SQLite, and anything else is
        // treated as PostgreSQL.
        const bool sqlite = url.startsWith(QLatin1String("sqlite:"));
        for (const char* statement : schemaVersion1) {
            QString sql = QString::fromLatin1(statement);
            // {PK} becomes an autoincrementing integer key in SQLite and BIGSERIAL in PostgreSQL.
            // {BLOB} becomes BLOB or BYTEA.
            sql.replace(QLatin1String("{PK}"), sqlite ? QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                      : QLatin1String("BIGSERIAL PRIMARY KEY"));
            sql.replace(QLatin1String("{BLOB}"), sqlite ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
            ok = ok && exec(db, sql);
        }
        // Client id 1 is given explicitly because the donor and receipt rows below refer to client
        // 1. The password hash is bound as a parameter.
        ok = ok && exec(db,
                        QStringLiteral("INSERT INTO clients (id, email, email_key, name, name_af, telephone, "
                                       "postal_address, physical_address, enabled, password_hash, created_at) "
                                       "VALUES (1, 'old@example.org', 'old@example.org', 'Old', 'Oud', '021', "
                                       "'P', 'S', 1, ?, 0)"),
                        {passwordHash});
        // Donor id 1 fills its NOT NULL text columns with empty strings.
        ok = ok &&
             exec(db, QStringLiteral("INSERT INTO donors (id, client_id, id_hash, donor_number, category, id_number, "
                                     "income_tax_number, status, physical_address, postal_address, language, "
                                     "gender, email_address) VALUES (1, 1, 'd1', 1, 'naturalPerson', '', '', "
                                     "'active', '', '', 'english', 'notSpecified', '')"));
        // The format writes the current year and month, with the day fixed at 01 and the time at
        // 10:00:00, so every receipt falls on the first of this month.
        const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-01 10:00:00"));
        for (int i = 0; i < amounts.size(); ++i) {
            // Receipt i gets hash r followed by i and number i + 1, so amounts {12.5, 3} become
            // receipts 1 and 2. Each amount is stored as a DOUBLE PRECISION value, as version 1
            // keeps it.
            ok = ok && exec(db,
                            QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, "
                                           "receipt_date, amount) VALUES (1, ?, 1, ?, ?, ?)"),
                            {QStringLiteral("r%1").arg(i), i + 1, date, amounts[i]});
        }
        db.close();
    }
    // Runs after the block has destroyed the handle. Qt warns when a connection is removed while a
    // QSqlDatabase for it still exists.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    return ok;
}

// Sets a client's password through the command line, which migrates the database first.
inline CliResult setPassword(const QString& url, const QString& email, const QString& password)
{
    // The password goes to the tool on stdin, followed by a newline. The --password-cost option is
    // passed the value test.
    return runCli({QStringLiteral("client"), QStringLiteral("set-password"), email, QStringLiteral("--db"), url,
                   QStringLiteral("--password-cost"), QStringLiteral("test")},
                  password.toUtf8() + '\n');
}

} // namespace servertest
