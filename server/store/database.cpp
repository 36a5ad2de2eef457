#include "database.h"

#include "auth/email_key.h"
#include "money.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <thread>

namespace dms::store {

DbConfig parseDbUrl(const QString& url)
{
    DbConfig c;
    if (url.startsWith(QLatin1String("sqlite:"))) {
        c.engine = Engine::sqlite;
        c.sqlitePath = url.mid(7);
        if (c.sqlitePath.startsWith(QLatin1String("//"))) {
            c.sqlitePath = c.sqlitePath.mid(2);
        }
        if (c.sqlitePath.isEmpty()) {
            throw std::invalid_argument("sqlite: needs a file path, e.g. sqlite:/var/lib/dms/dms.sqlite3");
        }
        return c;
    }
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"))) {
        const QUrl u(url, QUrl::StrictMode);
        if (!u.isValid() || u.host().isEmpty()) {
            throw std::invalid_argument(
                "malformed PostgreSQL address; expected postgresql://user:password@host:port/database");
        }
        c.engine = Engine::postgresql;
        c.host = u.host();
        c.port = u.port(5432);
        c.user = u.userName(QUrl::FullyDecoded);
        c.password = u.password(QUrl::FullyDecoded);
        c.database = u.path().mid(1);
        if (c.database.isEmpty()) {
            c.database = QStringLiteral("postgres");
        }
        QStringList opts;
        for (const auto& [k, v] : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
            opts << k + QLatin1Char('=') + v;
        }
        c.options = opts.join(QLatin1Char(';'));
        return c;
    }
    throw std::invalid_argument("unknown database address; use sqlite:PATH or postgresql://...");
}

QString defaultDataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/dms-server");
}

QString defaultSqlitePath()
{
    const QString dir = defaultDataFolder();
    const QString base = QFileInfo(dir).path();
    // The folder holds password hashes and donors' ID numbers: for its owner only.
    QDir().mkpath(base);
    QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir + QStringLiteral("/dms.sqlite3");
}

Query::Query(Database& db, const QString& sql) : _db(db), _q(db.connection())
{
    _q.setForwardOnly(true);
    if (!_q.prepare(sql)) {
        throw DbError("prepare failed: " + _q.lastError().text().toStdString(), _q.lastError().nativeErrorCode());
    }
}

Query& Query::bind(const QVariant& value)
{
    _q.addBindValue(value);
    return *this;
}

qint64 Query::insertReturningId()
{
    exec();
    if (!_q.next())
        throw DbError("insert returned no id in [" + _q.lastQuery().left(60).toStdString() + "]", QString());
    const qint64 id = _q.value(0).toLongLong();
    _q.finish();
    return id;
}

Query& Query::exec()
{
    if (!_q.exec()) {
        // The database's own message may quote the bound values (PostgreSQL's "Key (...)=(...)",
        // "invalid byte sequence"); only the code and the statement reach the log.
        const QSqlError e = _q.lastError();
        throw DbError("database error " + e.nativeErrorCode().toStdString() + " in [" +
                          _q.lastQuery().left(60).toStdString() + "]",
                      e.nativeErrorCode());
    }
    return *this;
}

namespace {
QAtomicInteger<int> instances;
}

bool createPrivateFile(const QString& path)
{
    QFile file(path);
    if (file.exists()) {
        return true;
    }
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
}

Database::Database(DbConfig config) : _config(std::move(config))
{
    _prefix = QStringLiteral("dms-%1-").arg(instances.fetchAndAddRelaxed(1));
}

Database::~Database() = default;

QString Database::connectionName() const
{
    return _prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

void Database::releaseConnection()
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase Database::connection()
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() || db.open()) {
            return db;
        }
    }
    QSqlDatabase db;
    if (isSqlite()) {
        // SQLite gives its -wal and -shm files the mode of the database file.
        createPrivateFile(_config.sqlitePath);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(_config.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(_config.host);
        db.setPort(_config.port);
        db.setUserName(_config.user);
        db.setPassword(_config.password);
        db.setDatabaseName(_config.database);
        db.setConnectOptions(_config.options);
    }
    if (!db.open()) {
        const QString why = db.lastError().text();
        throw DbError("cannot open the database: " + why.toStdString(), db.lastError().nativeErrorCode());
    }
    if (isSqlite()) {
        QStringList pragmas{QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
                            QStringLiteral("PRAGMA foreign_keys=ON"), QStringLiteral("PRAGMA busy_timeout=10000")};
        if (_config.sqliteMaxPagesForTests > 0) {
            pragmas << QStringLiteral("PRAGMA max_page_count=%1").arg(_config.sqliteMaxPagesForTests);
        }
        for (const QString& pragma : pragmas) {
            QSqlQuery q(db);
            if (!q.exec(pragma)) {
                throw DbError("cannot set up SQLite: " + q.lastError().text().toStdString(),
                              q.lastError().nativeErrorCode());
            }
        }
    }
    return db;
}

void Database::exec(const QString& sql)
{
    QSqlQuery q(connection());
    if (!q.exec(sql)) {
        throw DbError("database error " + q.lastError().nativeErrorCode().toStdString() + " in [" +
                          sql.left(60).toStdString() + "]",
                      q.lastError().nativeErrorCode());
    }
}

bool Database::isUniqueViolation(const DbError& e)
{
    // PostgreSQL 23505; SQLite SQLITE_CONSTRAINT_UNIQUE / _PRIMARYKEY (2067, 1555).
    return e.nativeCode == QLatin1String("23505") || e.nativeCode == QLatin1String("2067") ||
           e.nativeCode == QLatin1String("1555");
}

bool Database::isDiskFull(const DbError& e)
{
    // SQLite SQLITE_FULL; PostgreSQL disk_full.
    return e.nativeCode == QLatin1String("13") || e.nativeCode == QLatin1String("53100");
}

bool Database::isRetryable(const DbError& e) const
{
    if (isSqlite()) {
        return e.nativeCode == QLatin1String("5") || e.nativeCode == QLatin1String("517") ||
               e.nativeCode == QLatin1String("6") || isUniqueViolation(e);
    }
    return e.nativeCode == QLatin1String("40001") || e.nativeCode == QLatin1String("40P01") || isUniqueViolation(e);
}

void Database::write(const std::function<void()>& work)
{
    for (int attempt = 0;; ++attempt) {
        try {
            exec(isSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
        } catch (const DbError& e) {
            if (attempt < 20 && isRetryable(e)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
                continue;
            }
            throw;
        }
        try {
            work();
            exec(QStringLiteral("COMMIT"));
            return;
        } catch (const DbError& e) {
            try {
                exec(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
            if (attempt < 5 && isRetryable(e)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (attempt + 1)));
                continue;
            }
            throw;
        } catch (...) {
            try {
                exec(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
            throw;
        }
    }
}

void Database::read(const std::function<void()>& work)
{
    exec(isSqlite() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    try {
        work();
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

namespace {

// Each entry is one schema version; {PK}, {BLOB} differ between the engines, and a statement
// led by "sqlite: " or "postgresql: " runs on that engine only.
const char* const migrations[][12] = {
    {
        "CREATE TABLE clients ("
        " id {PK},"
        " email TEXT NOT NULL,"
        " email_key TEXT NOT NULL UNIQUE,"
        " name TEXT NOT NULL, name_af TEXT NOT NULL, telephone TEXT NOT NULL,"
        " postal_address TEXT NOT NULL, physical_address TEXT NOT NULL,"
        " fund_number TEXT, npo_number TEXT, ngo_number TEXT, pbo_number TEXT, income_tax_number TEXT,"
        " logo_file_name TEXT,"
        " enabled INTEGER NOT NULL,"
        " password_hash TEXT NOT NULL,"
        " data_version BIGINT NOT NULL DEFAULT 0,"
        " created_at BIGINT NOT NULL)",
        "CREATE TABLE sessions ("
        " token_hash TEXT PRIMARY KEY,"
        " client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
        " created_at BIGINT NOT NULL, last_used_at BIGINT NOT NULL)",
        "CREATE INDEX sessions_client ON sessions(client_id)",
        "CREATE TABLE login_failures (id {PK}, email_key TEXT NOT NULL, failed_at BIGINT NOT NULL)",
        "CREATE INDEX login_failures_key ON login_failures(email_key, failed_at)",
        "CREATE TABLE donors ("
        " id {PK},"
        " client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
        " id_hash TEXT NOT NULL UNIQUE,"
        " donor_number BIGINT NOT NULL,"
        " category TEXT NOT NULL, id_number TEXT NOT NULL, id_type TEXT, country_of_issue TEXT,"
        " income_tax_number TEXT NOT NULL, status TEXT NOT NULL,"
        " title TEXT, initials TEXT, first_name TEXT, last_name TEXT, trading_name TEXT,"
        " physical_address TEXT NOT NULL, postal_address TEXT NOT NULL, language TEXT NOT NULL,"
        " gender TEXT NOT NULL, email_address TEXT NOT NULL, birth_date TEXT,"
        " telephone_number TEXT, mobile_number TEXT,"
        " UNIQUE (client_id, donor_number), UNIQUE (client_id, id))",
        "CREATE TABLE receipts ("
        " id {PK},"
        " client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
        " id_hash TEXT NOT NULL UNIQUE,"
        " donor_id BIGINT NOT NULL,"
        " receipt_number BIGINT NOT NULL, receipt_date TEXT NOT NULL,"
        " amount DOUBLE PRECISION NOT NULL, description TEXT,"
        " FOREIGN KEY (client_id, donor_id) REFERENCES donors(client_id, id))",
        "CREATE INDEX receipts_client_date ON receipts(client_id, receipt_date)",
        "CREATE INDEX receipts_client_donor ON receipts(client_id, donor_id)",
        "CREATE TABLE logos ("
        " client_id BIGINT PRIMARY KEY REFERENCES clients(id) ON DELETE CASCADE,"
        " file_name TEXT NOT NULL, content_type TEXT NOT NULL, data {BLOB} NOT NULL, updated_at BIGINT NOT NULL)",
        nullptr,
    },
    // Version 2: receipt amounts in whole cents; convertAmountsToCents() fills the new column
    // between these two groups.
    {
        "ALTER TABLE receipts ADD COLUMN amount_cents BIGINT NOT NULL DEFAULT 0",
        nullptr,
    },
    // Version 3: e-mail keys compared in their normalised form (rekeyEmailAddresses()).
    {
        nullptr,
    },
    // Staff users with roles: each organisation's own e-mail address and password become its
    // first administrator; sessions belong to a user; the password moves off the client.
    {
        "CREATE TABLE users ("
        " id {PK},"
        " client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL, email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,"
        " password_hash TEXT NOT NULL, role TEXT NOT NULL, enabled INTEGER NOT NULL,"
        " must_change_password INTEGER NOT NULL DEFAULT 0,"
        " created_at BIGINT NOT NULL, last_sign_in_at BIGINT)",
        "CREATE INDEX users_client ON users(client_id)",
        "INSERT INTO users (client_id, name, email, email_key, password_hash, role, enabled, created_at)"
        " SELECT id, name, email, email_key, password_hash, 'administrator', 1, created_at FROM clients ORDER BY id",
        "ALTER TABLE sessions ADD COLUMN user_id BIGINT REFERENCES users(id) ON DELETE CASCADE",
        "UPDATE sessions SET user_id = (SELECT MIN(u.id) FROM users u WHERE u.client_id = sessions.client_id)",
        "CREATE INDEX sessions_user ON sessions(user_id)",
        "ALTER TABLE clients DROP COLUMN password_hash",
        nullptr,
    },
    // Mail: each organisation's mail settings (the password sealed with a key kept outside the
    // database) and the record of mail sent to donors, which a stopped year-end run resumes from.
    {
        "CREATE TABLE mail_settings ("
        " client_id BIGINT PRIMARY KEY REFERENCES clients(id) ON DELETE CASCADE,"
        " host TEXT NOT NULL, port INTEGER NOT NULL, security TEXT NOT NULL, smtp_user TEXT NOT NULL,"
        " password_sealed TEXT,"
        " from_name TEXT NOT NULL, from_address TEXT NOT NULL, reply_to TEXT NOT NULL, per_minute INTEGER NOT NULL,"
        " subject_en TEXT NOT NULL, body_en TEXT NOT NULL, subject_af TEXT NOT NULL, body_af TEXT NOT NULL,"
        " updated_at BIGINT NOT NULL)",
        "CREATE TABLE sent_mail ("
        " id {PK},"
        " client_id BIGINT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,"
        " donor_id BIGINT NOT NULL, document TEXT NOT NULL, tax_year INTEGER, receipt_id BIGINT,"
        " address TEXT NOT NULL, sent_at TEXT NOT NULL, reply TEXT NOT NULL, message_id TEXT)",
        "CREATE INDEX sent_mail_year ON sent_mail(client_id, tax_year)",
        nullptr,
    },
    // Receipt register: a receipt's status (receipts stored before count as issued: their
    // documents may have gone out), why it was cancelled, the receipt it replaces and when it was
    // first issued; the append-only audit_log, each client's newest entry hash in its row.
    {
        "ALTER TABLE receipts ADD COLUMN receipt_status TEXT NOT NULL DEFAULT 'issued'",
        "ALTER TABLE receipts ADD COLUMN cancel_reason TEXT",
        "ALTER TABLE receipts ADD COLUMN replaces_receipt_id BIGINT",
        "ALTER TABLE receipts ADD COLUMN issued_at TEXT",
        "ALTER TABLE clients ADD COLUMN audit_head TEXT",
        "CREATE TABLE audit_log ("
        " id {PK},"
        " client_id BIGINT NOT NULL,"
        " logged_at TEXT NOT NULL, session_ref TEXT NOT NULL, user_id BIGINT, user_name TEXT,"
        " record_kind TEXT NOT NULL, record_id BIGINT NOT NULL, action TEXT NOT NULL,"
        " before_values TEXT NOT NULL, after_values TEXT NOT NULL,"
        " previous_hash TEXT NOT NULL, entry_hash TEXT NOT NULL)",
        "CREATE INDEX audit_log_record ON audit_log(client_id, record_kind, record_id)",
        nullptr,
    },
    // The donor's nature of person for SARS; a receipt's kind (cash or in kind) and, in kind,
    // what was given and how its value was determined. Older rows read as absent (cash).
    {
        "ALTER TABLE donors ADD COLUMN nature_of_person TEXT",
        "ALTER TABLE receipts ADD COLUMN donation_kind TEXT",
        "ALTER TABLE receipts ADD COLUMN in_kind_description TEXT",
        "ALTER TABLE receipts ADD COLUMN valuation_basis TEXT",
        nullptr,
    },
    // The organisation's IT3(d) return settings: who SARS may contact, and SARS's source identifier.
    {
        "ALTER TABLE clients ADD COLUMN sars_contact_name TEXT",
        "ALTER TABLE clients ADD COLUMN sars_contact_telephone TEXT",
        "ALTER TABLE clients ADD COLUMN sars_contact_email TEXT",
        "ALTER TABLE clients ADD COLUMN sars_source_id TEXT",
        nullptr,
    },
    // The donor's direct-marketing consent and when it was recorded; older rows read as not asked.
    {
        "ALTER TABLE donors ADD COLUMN marketing_consent TEXT",
        "ALTER TABLE donors ADD COLUMN marketing_consent_date TEXT",
        nullptr,
    },
    // The log is append-only in the database too: a change or removal of an entry is refused,
    // whatever program asks (dms-server audit verify still finds one made around this).
    {
        "sqlite: CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log"
        " BEGIN SELECT RAISE(ABORT, 'audit_log is append-only'); END",
        "sqlite: CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log"
        " BEGIN SELECT RAISE(ABORT, 'audit_log is append-only'); END",
        "postgresql: CREATE FUNCTION audit_log_append_only() RETURNS trigger LANGUAGE plpgsql"
        " AS 'BEGIN RAISE EXCEPTION ''audit_log is append-only''; END'",
        "postgresql: CREATE TRIGGER audit_log_no_change BEFORE UPDATE OR DELETE ON audit_log"
        " FOR EACH ROW EXECUTE FUNCTION audit_log_append_only()",
        "postgresql: CREATE TRIGGER audit_log_no_truncate BEFORE TRUNCATE ON audit_log"
        " FOR EACH STATEMENT EXECUTE FUNCTION audit_log_append_only()",
        nullptr,
    },
};
const int centsVersion = 2;
const int emailKeyVersion = 3;
const char* const afterCents[] = {"ALTER TABLE receipts DROP COLUMN amount", nullptr};

} // namespace

QStringList Database::convertAmountsToCents()
{
    // Each amount is rounded the way the application reads a JSON amount: from the shortest
    // decimal text of the double, half away from zero, so 1.005 becomes 1.01.
    std::vector<std::pair<qint64, qint64>> converted;
    QStringList unconvertible;
    QStringList warnings;
    {
        Query q(*this, QStringLiteral("SELECT id, amount FROM receipts"));
        q.exec();
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            bool ok = false;
            const double rand = q.value(1).toDouble(&ok);
            const auto money = ok && !q.value(1).isNull() ? Money::fromRand(rand) : std::nullopt;
            if (money) {
                converted.emplace_back(id, money->cents());
                if (money->cents() <= 0) {
                    // Kept: an office's old records are not ours to drop. Lists show it, totals skip it.
                    warnings << QStringLiteral("receipt id %1: the amount %2 became %3 Rand; correct it (see "
                                               "dms-server check)")
                                    .arg(id)
                                    .arg(q.value(1).toString(), QString::fromLatin1(money->toJsonNumber()));
                }
            } else if (unconvertible.size() < 20) {
                unconvertible << QString::number(id);
            }
        }
    }
    if (!unconvertible.isEmpty()) {
        throw DbError("receipts whose amount is no number of Rand below 10^13 (ids " +
                          unconvertible.join(QStringLiteral(", ")).toStdString() +
                          "); correct them, then start again. Nothing was changed.",
                      QString());
    }
    QSqlQuery update(connection());
    if (!update.prepare(QStringLiteral("UPDATE receipts SET amount_cents = ? WHERE id = ?"))) {
        throw DbError("prepare failed: " + update.lastError().text().toStdString(),
                      update.lastError().nativeErrorCode());
    }
    for (const auto& [id, cents] : converted) {
        update.bindValue(0, cents);
        update.bindValue(1, id);
        if (!update.exec()) {
            throw DbError("database error " + update.lastError().nativeErrorCode().toStdString() +
                              " while converting amounts to cents",
                          update.lastError().nativeErrorCode());
        }
    }
    return warnings;
}

void Database::rekeyEmailAddresses(QStringList& warnings)
{
    std::vector<std::pair<qint64, QString>> keys;
    {
        Query q(*this, QStringLiteral("SELECT id, email, email_key FROM clients ORDER BY id"));
        q.exec();
        while (q.next()) {
            const QString key = emailKey(q.value(1).toString());
            if (key != q.value(2).toString()) {
                keys.emplace_back(q.value(0).toLongLong(), key);
            }
        }
    }
    for (const auto& [id, key] : keys) {
        Query taken(*this, QStringLiteral("SELECT id FROM clients WHERE email_key = ? AND id <> ?"));
        taken.bind(key).bind(id).exec();
        if (taken.next()) {
            warnings << QStringLiteral("clients %1 and %2 have e-mail addresses that look alike; client %1 keeps "
                                       "its old sign-in key until one of them is changed")
                            .arg(id)
                            .arg(taken.value(0).toLongLong());
            continue;
        }
        taken.raw().finish();
        Query(*this, QStringLiteral("UPDATE clients SET email_key = ? WHERE id = ?")).bind(key).bind(id).exec();
    }
}

void Database::ensureReceiptNumberIndex(QStringList& warnings)
{
    Query exists(*this, isSqlite() ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?")
                                   : QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
                                                    "AND indexname = ?"));
    exists.bind(QStringLiteral("receipts_number")).exec();
    if (exists.next()) {
        return;
    }
    exists.raw().finish();
    Query duplicates(*this, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM receipts GROUP BY client_id, "
                                           "donor_id, receipt_number HAVING COUNT(*) > 1) AS d"));
    duplicates.exec();
    const qint64 shared = duplicates.next() ? duplicates.value(0).toLongLong() : 0;
    duplicates.raw().finish();
    if (shared > 0) {
        // The service refuses new duplicates meanwhile; the index follows once they are renumbered.
        warnings << QStringLiteral("%1 receipt numbers are used more than once by the same donor; "
                                   "dms-server check lists them for renumbering")
                        .arg(shared);
        return;
    }
    exec(QStringLiteral("CREATE UNIQUE INDEX receipts_number ON receipts (client_id, donor_id, receipt_number)"));
}

QStringList Database::migrate()
{
    QStringList warnings;
    const bool sqlite = isSqlite();
    auto adapt = [sqlite](QString sql) {
        sql.replace(QLatin1String("{PK}"), sqlite ? QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                  : QLatin1String("BIGSERIAL PRIMARY KEY"));
        sql.replace(QLatin1String("{BLOB}"), sqlite ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
        return sql;
    };
    write([&] {
        warnings.clear();
        if (!sqlite) {
            // Processes starting together migrate one after the other.
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(874201)"));
        }
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        int version = 0;
        {
            Query q(*this, QStringLiteral("SELECT MAX(version) FROM schema_version"));
            q.exec();
            if (q.next() && !q.value(0).isNull()) {
                version = q.value(0).toInt();
            }
        }
        const int latest = static_cast<int>(std::size(migrations));
        if (version > latest) {
            throw DbError("the database has a newer schema (" + std::to_string(version) +
                              ") than this program knows; upgrade dms-server",
                          QString());
        }
        for (int v = version; v < latest; ++v) {
            for (const char* const* stmt = migrations[v]; *stmt; ++stmt) {
                QString sql = QString::fromLatin1(*stmt);
                const QLatin1String mine = sqlite ? QLatin1String("sqlite: ") : QLatin1String("postgresql: ");
                const QLatin1String theirs = sqlite ? QLatin1String("postgresql: ") : QLatin1String("sqlite: ");
                if (sql.startsWith(theirs))
                    continue;
                if (sql.startsWith(mine))
                    sql.remove(0, mine.size());
                exec(adapt(sql));
            }
            if (v + 1 == emailKeyVersion) {
                rekeyEmailAddresses(warnings);
            }
            if (v + 1 == centsVersion) {
                warnings << convertAmountsToCents();
                for (const char* const* stmt = afterCents; *stmt; ++stmt) {
                    exec(QString::fromLatin1(*stmt));
                }
            }
            Query(*this, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)")).bind(v + 1).exec();
        }
        ensureReceiptNumberIndex(warnings);
    });
    return warnings;
}

void Database::backupTo(const QString& file)
{
    if (!isSqlite()) {
        throw std::invalid_argument("backup copies SQLite databases only");
    }
    if (!createPrivateFile(file)) {
        throw std::invalid_argument("cannot create the backup file " + file.toStdString());
    }
    try {
        Query(*this, QStringLiteral("VACUUM INTO ?")).bind(file).exec();
    } catch (...) {
        QFile::remove(file);
        throw;
    }
}

} // namespace dms::store
