// Staff accounts: each person signs in as themselves, with a role the service enforces on every
// endpoint; against the real binary on SQLite and PostgreSQL (DMS_SERVER_TEST_DB).
#include "old_schema.h"
#include "server_fixture.h"

#include "auth/passwords.h"
#include "kv_client.h"
#include "kv_staff_member.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTest>

using namespace servertest;

namespace {

// Sign-in of the organisation created in initTestCase; its address is also the sign-in of its
// first administrator, as signInNamesThePerson and lastEnabledAdministratorStays rely on.
const QString orgEmail = QStringLiteral("org@example.org");
const QString orgPassword = QStringLiteral("secret-org");

// A body that is not a JSON object, such as the plain "SUCCESS" or "null" replies, parses to an
// empty QJsonObject, so fromJson on it yields empty fields rather than failing.
QJsonObject object(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Every command-line run gets the same database as the running server and the test password cost
// appended after the caller's arguments. The tests pass a password line such as "cli-temp-pw\n" as
// input.
CliResult cli(const QStringList& args, const QString& dbUrl, const QByteArray& input = {})
{
    return runCli(
        args + QStringList{QStringLiteral("--db"), dbUrl, QStringLiteral("--password-cost"), QStringLiteral("test")},
        input);
}

} // namespace

// Qt Test runs the private slots in declaration order against one server and database, and later
// slots lean on people made by earlier ones. For example, table-capturer comes from
// eachRoleAgainstEachEndpoint, and neighbour comes from administratorsSeeOnlyTheirOwnStaff and is
// used in commandLine. Reordering or running slots alone can therefore change results.
class TestServerUsers : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Created and started in initTestCase and destroyed in cleanupTestCase; every helper goes
    // through it.
    std::unique_ptr<Server> _server;
    // The organisation's id, sent as clientId by changePassword and refreshStatus whatever token
    // is used, because every staff member here belongs to this one organisation.
    qint64 _clientId = 0;
    // A 64-character session token rather than an address. lastEnabledAdministratorStays replaces
    // it, because demoting the organisation's person ends this session.
    QString _admin; // the organisation's own address: its first administrator

    Reply post(const QString& path, const Fields& fields) { return _server->post(path, fields); }

    // A failed login answers with the literal body "null", which maps to a default KVClient whose
    // clientIdHash is empty. A disabled person gets a record with enabled false and still no
    // token, as disablingOrNewRoleEndsSessionsAtOnce checks.
    KVClient signIn(const QString& email, const QString& password)
    {
        const Reply r = post(QStringLiteral("clients/login.php"),
                             {{QStringLiteral("emailAddress"), email}, {QStringLiteral("password"), password}});
        if (r.body == "null") {
            return {};
        }
        return KVClient::fromJson(object(r));
    }

    // Any non-200 answer is logged with its body and gives a default KVStaffMember whose
    // temporaryPassword is empty, which is what readyUser tests for.
    KVStaffMember addUser(const QString& token, const QString& name, const QString& email, const QString& role)
    {
        const Reply r = post(QStringLiteral("users/add_user.php"), {{QStringLiteral("clientIdHash"), token},
                                                                    {QStringLiteral("name"), name},
                                                                    {QStringLiteral("emailAddress"), email},
                                                                    {QStringLiteral("role"), role}});
        if (r.status != 200) {
            qWarning() << r.status << r.body;
            return {};
        }
        return KVStaffMember::fromJson(object(r));
    }

    // The body is "SUCCESS" when the change is accepted. It must succeed for a person whose
    // mustChangePassword flag is still set, since that is the only way past it.
    Reply changePassword(const QString& token, const QString& password)
    {
        return post(QStringLiteral("clients/change_password.php"),
                    {{QStringLiteral("clientIdHash"), token},
                     {QStringLiteral("clientId"), QString::number(_clientId)},
                     {QStringLiteral("password"), password}});
    }

    // A new person, signed in and past the first password change; their token.
    QString readyUser(const QString& email, const QString& role, const QString& password = QStringLiteral("own-pw-1"))
    {
        // The name is always "Person " plus the address, which signInNamesThePerson compares
        // against.
        const KVStaffMember m = addUser(_admin, QStringLiteral("Person ") + email, email, role);
        // An empty token means one of the steps failed, for example a 409 because the address
        // already exists. Some callers check for this and others ignore it.
        if (!m.temporaryPassword) {
            return {};
        }
        const KVClient c = signIn(email, *m.temporaryPassword);
        // Without the password change the new session stays limited to refresh and
        // change_password, so a token returned before it would be refused on most endpoints.
        if (!c.clientIdHash || changePassword(*c.clientIdHash, password).body != "SUCCESS") {
            return {};
        }
        return *c.clientIdHash;
    }

    // The change fields go after token and userId. An empty change sends only those two, which the
    // server answers with 400.
    Reply update(const QString& token, qint64 userId, const Fields& change)
    {
        Fields fields = {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("userId"), QString::number(userId)}};
        return post(QStringLiteral("users/update_user.php"), fields + change);
    }

    // Used as a liveness probe for a token: 200 while the session stands, 401 once disabling, a
    // role change or a reset has ended it.
    int refreshStatus(const QString& token)
    {
        return post(QStringLiteral("clients/refresh_client_data.php"),
                    {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("clientId"), QString::number(_clientId)}})
            .status;
    }

    // A refusal body is not a JSON array and gives an empty list, so callers should compare sizes
    // only with a token that may list people.
    QList<KVStaffMember> users(const QString& token)
    {
        const Reply r = post(QStringLiteral("users/get_users.php"), {{QStringLiteral("clientIdHash"), token}});
        QList<KVStaffMember> out;
        for (const QJsonValue v : QJsonDocument::fromJson(r.body).array()) {
            out << KVStaffMember::fromJson(v.toObject());
        }
        return out;
    }

    // The lookup goes through the administrator's own list, so people of other organisations are
    // never found. -1 means no match.
    qint64 userIdOf(const QString& email)
    {
        for (const KVStaffMember& m : users(_admin)) {
            if (m.emailAddress == email) {
                return m.userId;
            }
        }
        return -1;
    }

private Q_SLOTS:
    // freshDatabaseUrl picks the backend. The organisation's token must be 64 characters long
    // before any test uses _admin.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        QVERIFY(_server->addClient(orgEmail, orgPassword));
        std::tie(_admin, _clientId) = _server->signIn(orgEmail, orgPassword);
        QCOMPARE(_admin.size(), 64);
    }
    void cleanupTestCase() { _server.reset(); }

    void signInNamesThePerson()
    {
        // The address in other case still matches, and the reply carries the stored lowercase form
        // together with the person signing in.
        const KVClient c = signIn(QStringLiteral("ORG@example.org"), orgPassword);
        QCOMPARE(c.emailAddress, orgEmail);
        QVERIFY(c.userId.has_value());
        QCOMPARE(c.userName, QStringLiteral("Organisation ") + orgEmail);
        QCOMPARE(c.userRole, QStringLiteral("administrator"));
        QVERIFY(!c.mustChangePassword);

        // Refreshing with a viewer's token returns the organisation's address but the viewer's own
        // name and role.
        const QString token = readyUser(QStringLiteral("names@example.org"), QStringLiteral("viewer"));
        const Reply refreshed =
            post(QStringLiteral("clients/refresh_client_data.php"),
                 {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("clientId"), QString::number(_clientId)}});
        const KVClient r = KVClient::fromJson(object(refreshed));
        // The organisation's record, with the person who asked.
        QCOMPARE(r.emailAddress, orgEmail);
        QCOMPARE(r.userName, QStringLiteral("Person names@example.org"));
        QCOMPARE(r.userRole, QStringLiteral("viewer"));
        QCOMPARE(r.role(), KVUserRole::viewer);
    }

    // Each row pairs an endpoint with the least role that may call it, stored as the int of
    // KVUserRole so QTest can carry it. The path doubles as the row name.
    void eachRoleAgainstEachEndpoint_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("needed"); // KVUserRole
        const int viewer = int(KVUserRole::viewer), capturer = int(KVUserRole::capturer),
                  admin = int(KVUserRole::administrator);
        // Adding an endpoint means adding a row here. A row whose needed role is wrong shows up as
        // a 403 where none was expected, or the reverse.
        const QList<QPair<const char*, int>> table = {
            {"clients/refresh_client_data.php", viewer},
            {"clients/change_password.php", viewer},
            {"donors/get_all_donors_for_client_redacted.php", viewer},
            {"donors/get_all_donors_for_client.php", viewer},
            {"donors/get_specific_donor.php", viewer},
            {"receipts/get_all_receipts_for_donor.php", viewer},
            {"receipts/get_all_receipts_for_client.php", viewer},
            {"statistics/get_data.php", viewer},
            {"donors/add_donor.php", capturer},
            {"donors/update_donor.php", capturer},
            {"receipts/add_receipt.php", capturer},
            {"receipts/update_receipt.php", capturer},
            {"receipts/delete_receipt.php", capturer},
            {"clients/update_client.php", admin},
            {"clients/remove_client_logo.php", admin},
            {"users/get_users.php", admin},
            {"users/add_user.php", admin},
            {"users/update_user.php", admin},
            {"users/reset_password.php", admin},
            {"audit/record_access.php", viewer},
            {"donors/anonymise_donor.php", admin},
        };
        for (const auto& [path, needed] : table) {
            QTest::newRow(path) << QString::fromLatin1(path) << needed;
        }
    }
    void eachRoleAgainstEachEndpoint()
    {
        QFETCH(QString, path);
        QFETCH(int, needed);
        // Static so the two people are created on the first row only. A second add of the same
        // address would fail with 409 and make readyUser return empty. table-viewer is reused
        // later by addRefusesTakenAddressesAndBadInput and
        // organisationAddressChangeMovesItsSignIn.
        static const QString viewer = readyUser(QStringLiteral("table-viewer@example.org"), QStringLiteral("viewer"));
        static const QString capturer =
            readyUser(QStringLiteral("table-capturer@example.org"), QStringLiteral("capturer"));
        QVERIFY(!viewer.isEmpty() && !capturer.isEmpty());
        const QList<QPair<QString, KVUserRole>> people = {
            {viewer, KVUserRole::viewer}, {capturer, KVUserRole::capturer}, {_admin, KVUserRole::administrator}};
        for (const auto& [token, role] : people) {
            // Fields left out: a permitted call fails later (400), a refused one before anything.
            const Reply r = post(path, {{QStringLiteral("clientIdHash"), token}});
            // For example, a capturer on users/add_user.php needs administrator, so the call is
            // not permitted and must get 403 with "may not do this". The same capturer on
            // donors/add_donor.php is permitted and must get something other than 403.
            const bool permitted = roleMayAct(role, KVUserRole(needed));
            QVERIFY2((r.status == 403) == !permitted,
                     qPrintable(userRoleName(role) + QStringLiteral(": %1 ").arg(r.status) + QString(r.body)));
            if (!permitted) {
                QVERIFY2(r.body.contains("may not do this"), r.body.constData());
            } else {
                // A permitted call may still fail on the missing fields, but 401 would mean the
                // token itself was rejected.
                QVERIFY(r.status != 401);
            }
        }
    }

    // The upload path is checked on its own because it goes through _server->upload rather than
    // post. A capturer gets 403, and the administrator's identical upload succeeds.
    void logoUploadIsForAdministrators()
    {
        const QString capturer = readyUser(QStringLiteral("logo-capturer@example.org"), QStringLiteral("capturer"));
        const Fields fields = {{QStringLiteral("clientIdHash"), capturer},
                               {QStringLiteral("clientId"), QString::number(_clientId)}};
        QCOMPARE(_server->upload(fields, imageBytes(20, 20), QStringLiteral("logo.png")).status, 403);
        const Fields admin = {{QStringLiteral("clientIdHash"), _admin},
                              {QStringLiteral("clientId"), QString::number(_clientId)}};
        QCOMPARE(_server->upload(admin, imageBytes(20, 20), QStringLiteral("logo.png")).body, QByteArray("SUCCESS"));
    }

    void newPersonChoosesOwnPasswordFirst()
    {
        // The address is given in mixed case, and the list keeps it exactly as typed.
        const KVStaffMember m = addUser(_admin, QStringLiteral("Thandi Mokoena"), QStringLiteral("Thandi@Example.org"),
                                        QStringLiteral("capturer"));
        // The temporary password comes only in this reply, is at least 12 characters long, and
        // must not appear anywhere in the server log.
        QVERIFY(m.temporaryPassword && m.temporaryPassword->size() >= 12);
        QCOMPARE(m.emailAddress, QStringLiteral("Thandi@Example.org"));
        QCOMPARE(m.role, QStringLiteral("capturer"));
        QVERIFY(m.mustChangePassword && m.enabled && !m.lastSignIn);
        QVERIFY(!_server->log().contains(m.temporaryPassword->toUtf8()));

        // Sign-in with the lowercase address works. The new session belongs to the organisation's
        // client id but is flagged to change its password.
        const KVClient c = signIn(QStringLiteral("thandi@example.org"), *m.temporaryPassword);
        QVERIFY(c.clientIdHash && c.mustChangePassword);
        QCOMPARE(c.clientId, _clientId);
        const Fields list = {{QStringLiteral("clientIdHash"), *c.clientIdHash}};
        // Until the password changes, data endpoints answer 403 mentioning "new password", while
        // refresh and change_password stay open so the client can get through.
        const Reply refused = post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"), list);
        QCOMPARE(refused.status, 403);
        QVERIFY(refused.body.contains("new password"));
        QCOMPARE(refreshStatus(*c.clientIdHash), 200);
        QCOMPARE(changePassword(*c.clientIdHash, QStringLiteral("thandi-own")).body, QByteArray("SUCCESS"));
        QCOMPARE(post(QStringLiteral("donors/get_all_donors_for_client_redacted.php"), list).status, 200);
        // After the change the temporary password stops working, and a fresh sign-in no longer
        // carries the flag.
        QVERIFY(!signIn(QStringLiteral("thandi@example.org"), *m.temporaryPassword).clientIdHash);
        const KVClient again = signIn(QStringLiteral("thandi@example.org"), QStringLiteral("thandi-own"));
        QVERIFY(again.clientIdHash && !again.mustChangePassword);
        // The list records the sign-in and never shows a temporary password once one was issued.
        for (const KVStaffMember& u : users(_admin)) {
            if (u.userId == m.userId) {
                QVERIFY(u.lastSignIn.has_value());
                QVERIFY(!u.mustChangePassword);
                QVERIFY(!u.temporaryPassword);
            }
        }
    }

    // Taken addresses give 409: the organisation's own, another organisation's, and an existing
    // person's in different case. Malformed input gives 400: an unknown or capitalised role, a
    // blank name, or an address without "@".
    void addRefusesTakenAddressesAndBadInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::newRow("organisation's address") << "X" << orgEmail << "viewer" << 409;
        QTest::newRow("another organisation's") << "X"
                                                << "other-org@example.org"
                                                << "viewer" << 409;
        QTest::newRow("a person's, other case") << "X"
                                                << "TABLE-VIEWER@example.org"
                                                << "viewer" << 409;
        QTest::newRow("unknown role") << "X"
                                      << "new1@example.org"
                                      << "owner" << 400;
        QTest::newRow("role in capitals") << "X"
                                          << "new2@example.org"
                                          << "Viewer" << 400;
        QTest::newRow("no name") << "  "
                                 << "new3@example.org"
                                 << "viewer" << 400;
        QTest::newRow("no address") << "X"
                                    << "not-an-address"
                                    << "viewer" << 400;
    }
    void addRefusesTakenAddressesAndBadInput()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, role);
        QFETCH(int, status);
        // Static so the other organisation is registered only once across rows; a repeat addClient
        // with the same address would report failure.
        static const bool other =
            _server->addClient(QStringLiteral("other-org@example.org"), QStringLiteral("x-x-x-x"));
        QVERIFY(other);
        // On later rows, and after eachRoleAgainstEachEndpoint, this add fails and returns empty.
        // Only the person's existence matters here, so the result is not checked.
        readyUser(QStringLiteral("table-viewer@example.org"), QStringLiteral("viewer")); // may exist already
        // Comparing counts before and after shows a refused add leaves no partial row behind.
        const int before = int(users(_admin).size());
        const Reply r = post(QStringLiteral("users/add_user.php"), {{QStringLiteral("clientIdHash"), _admin},
                                                                    {QStringLiteral("name"), name},
                                                                    {QStringLiteral("emailAddress"), email},
                                                                    {QStringLiteral("role"), role}});
        QCOMPARE(r.status, status);
        QVERIFY(!r.body.isEmpty());
        QCOMPARE(int(users(_admin).size()), before);
    }

    void lastEnabledAdministratorStays()
    {
        // The organisation's own person; -1 only if sign-in gave no userId.
        const qint64 self = signIn(orgEmail, orgPassword).userId.value_or(-1);
        const QString second = readyUser(QStringLiteral("second-admin@example.org"), QStringLiteral("administrator"));
        const qint64 secondId = userIdOf(QStringLiteral("second-admin@example.org"));
        // With the second one disabled, the first is the last enabled administrator.
        QCOMPARE(update(_admin, secondId, {{QStringLiteral("enabled"), QStringLiteral("false")}}).body,
                 QByteArray("SUCCESS"));
        // Each change would leave no enabled administrator: demoting, disabling, and demoting
        // while re-enabling. Each one must get 409 naming the administrator rule.
        for (const Fields& change : {Fields{{QStringLiteral("role"), QStringLiteral("capturer")}},
                                     Fields{{QStringLiteral("enabled"), QStringLiteral("false")}},
                                     Fields{{QStringLiteral("role"), QStringLiteral("viewer")},
                                            {QStringLiteral("enabled"), QStringLiteral("true")}}}) {
            const Reply r = update(_admin, self, change);
            QCOMPARE(r.status, 409);
            QVERIFY(r.body.contains("administrator"));
        }
        // The refused changes must not have ended the administrator's own session.
        QCOMPARE(refreshStatus(_admin), 200);
        // Bad values change nothing either.
        QCOMPARE(update(_admin, secondId, {{QStringLiteral("enabled"), QStringLiteral("1")}}).status, 400);
        QCOMPARE(update(_admin, secondId, {}).status, 400);
        QCOMPARE(update(_admin, 999999, {{QStringLiteral("enabled"), QStringLiteral("true")}}).status, 404);

        QCOMPARE(update(_admin, secondId, {{QStringLiteral("enabled"), QStringLiteral("true")}}).body,
                 QByteArray("SUCCESS"));
        // Disabling ended the second administrator's session, so a new sign-in with the password
        // readyUser set is needed.
        const QString secondAgain =
            *signIn(QStringLiteral("second-admin@example.org"), QStringLiteral("own-pw-1")).clientIdHash;
        QVERIFY(second != secondAgain); // disabling ended the first session
        QCOMPARE(refreshStatus(second), 401);
        // Now the second administrator may demote the first, and then not themselves.
        QCOMPARE(update(secondAgain, self, {{QStringLiteral("role"), QStringLiteral("capturer")}}).body,
                 QByteArray("SUCCESS"));
        QCOMPARE(refreshStatus(_admin), 401);
        // The second is now the only administrator and may not demote themselves. Restoring the
        // first then lets the test continue.
        QCOMPARE(update(secondAgain, secondId, {{QStringLiteral("role"), QStringLiteral("viewer")}}).status, 409);
        QCOMPARE(update(secondAgain, self, {{QStringLiteral("role"), QStringLiteral("administrator")}}).body,
                 QByteArray("SUCCESS"));
        // _admin was ended by the demotion; later slots need a live administrator token.
        _admin = *signIn(orgEmail, orgPassword).clientIdHash;
        QCOMPARE(signIn(orgEmail, orgPassword).role(), KVUserRole::administrator);
    }

    void disablingOrNewRoleEndsSessionsAtOnce()
    {
        const QString email = QStringLiteral("leaver@example.org");
        const QString token = readyUser(email, QStringLiteral("capturer"));
        // A second session for the same person, to show a role change ends all of that person's
        // sessions, not just one.
        const QString other = *signIn(email, QStringLiteral("own-pw-1")).clientIdHash;
        const qint64 id = userIdOf(email);
        QCOMPARE(refreshStatus(token), 200);
        QCOMPARE(update(_admin, id, {{QStringLiteral("role"), QStringLiteral("viewer")}}).body, QByteArray("SUCCESS"));
        QCOMPARE(refreshStatus(token), 401);
        QCOMPARE(refreshStatus(other), 401);
        const KVClient asViewer = signIn(email, QStringLiteral("own-pw-1"));
        QCOMPARE(asViewer.role(), KVUserRole::viewer);
        // The same role again ends nothing.
        QCOMPARE(update(_admin, id, {{QStringLiteral("role"), QStringLiteral("viewer")}}).body, QByteArray("SUCCESS"));
        QCOMPARE(refreshStatus(*asViewer.clientIdHash), 200);

        QCOMPARE(update(_admin, id, {{QStringLiteral("enabled"), QStringLiteral("false")}}).body,
                 QByteArray("SUCCESS"));
        QCOMPARE(refreshStatus(*asViewer.clientIdHash), 401);
        // A disabled person's sign-in is answered with enabled false and no token, even with the
        // right password.
        const KVClient refused = signIn(email, QStringLiteral("own-pw-1"));
        QVERIFY(!refused.enabled);
        QVERIFY(!refused.clientIdHash);
        QCOMPARE(refreshStatus(_admin), 200); // the others keep working

        // Re-enabling restores sign-in with the unchanged password; disabling did not reset it.
        QCOMPARE(update(_admin, id, {{QStringLiteral("enabled"), QStringLiteral("true")}}).body, QByteArray("SUCCESS"));
        QVERIFY(signIn(email, QStringLiteral("own-pw-1")).clientIdHash);
    }

    void resetPasswordShowsANewTemporaryOnce()
    {
        const QString email = QStringLiteral("forgetful@example.org");
        const QString token = readyUser(email, QStringLiteral("viewer"));
        // A reset replaces the password with a new temporary one, returned only in this reply, and
        // sets mustChangePassword.
        const Reply r = post(
            QStringLiteral("users/reset_password.php"),
            {{QStringLiteral("clientIdHash"), _admin}, {QStringLiteral("userId"), QString::number(userIdOf(email))}});
        QCOMPARE(r.status, 200);
        const KVStaffMember m = KVStaffMember::fromJson(object(r));
        QVERIFY(m.temporaryPassword && m.mustChangePassword);
        // The reset ends the person's existing session, and their own password stops working at
        // once.
        QCOMPARE(refreshStatus(token), 401);
        QVERIFY(!signIn(email, QStringLiteral("own-pw-1")).clientIdHash);
        const KVClient c = signIn(email, *m.temporaryPassword);
        QVERIFY(c.mustChangePassword);
        // No list entry ever carries a temporary password, including the one just issued.
        for (const KVStaffMember& u : users(_admin)) {
            QVERIFY(!u.temporaryPassword);
        }
    }

    void lockoutIsPerPerson()
    {
        const QString email = QStringLiteral("guessed@example.org");
        QVERIFY(!readyUser(email, QStringLiteral("capturer"), QStringLiteral("right-one")).isEmpty());
        // Ten wrong guesses, after which even the right password is refused for this person.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(!signIn(email, QStringLiteral("guess%1").arg(i)).clientIdHash);
        }
        QVERIFY(!signIn(email, QStringLiteral("right-one")).clientIdHash);
        // The organisation's other people are not locked out.
        QVERIFY(signIn(orgEmail, orgPassword).clientIdHash);
        // A reset by an administrator lets the person in again.
        const Reply r = post(
            QStringLiteral("users/reset_password.php"),
            {{QStringLiteral("clientIdHash"), _admin}, {QStringLiteral("userId"), QString::number(userIdOf(email))}});
        // Signing in with the reset's temporary password succeeds, so a reset also lifts the lock.
        QVERIFY(signIn(email, *KVStaffMember::fromJson(object(r)).temporaryPassword).clientIdHash);
    }

    void administratorsSeeOnlyTheirOwnStaff()
    {
        // A second organisation whose only person is its own address; commandLine later relies on
        // it being that organisation's last administrator.
        QVERIFY(_server->addClient(QStringLiteral("neighbour@example.org"), QStringLiteral("neighbour-pw")));
        const QString neighbour =
            _server->signIn(QStringLiteral("neighbour@example.org"), QStringLiteral("neighbour-pw")).first;
        const QList<KVStaffMember> theirs = users(neighbour);
        QCOMPARE(theirs.size(), 1);
        QCOMPARE(theirs.first().emailAddress, QStringLiteral("neighbour@example.org"));
        // A person of the first organisation, made by eachRoleAgainstEachEndpoint.
        const qint64 ours = userIdOf(QStringLiteral("table-capturer@example.org"));
        QVERIFY(ours > 0);
        // Another organisation's administrator gets 404 for both update and reset, the same answer
        // as an unknown id, rather than 403.
        QCOMPARE(update(neighbour, ours, {{QStringLiteral("enabled"), QStringLiteral("false")}}).status, 404);
        QCOMPARE(post(QStringLiteral("users/reset_password.php"),
                      {{QStringLiteral("clientIdHash"), neighbour}, {QStringLiteral("userId"), QString::number(ours)}})
                     .status,
                 404);
    }

    // The organisation's address follows its record: the person who signs in with it keeps doing so.
    void organisationAddressChangeMovesItsSignIn()
    {
        QVERIFY(_server->addClient(QStringLiteral("moving@example.org"), QStringLiteral("moving-pw")));
        const auto [token, id] = _server->signIn(QStringLiteral("moving@example.org"), QStringLiteral("moving-pw"));
        // emailAddress must stay the fifth pair, because f[4] below rewrites it by position.
        Fields f = {{QStringLiteral("clientIdHash"), token},
                    {QStringLiteral("clientId"), QString::number(id)},
                    {QStringLiteral("clientName"), QStringLiteral("Moving")},
                    {QStringLiteral("clientName_af"), QStringLiteral("Trek")},
                    {QStringLiteral("emailAddress"), QStringLiteral("table-viewer@example.org")},
                    {QStringLiteral("telephone"), QStringLiteral("1")},
                    {QStringLiteral("postalAddress"), QStringLiteral("P")},
                    {QStringLiteral("physicalAddress"), QStringLiteral("S")}};
        // The optional registration numbers are sent empty so that only the address can make the
        // update fail.
        for (const char* o : {"fundNumber", "npoNumber", "ngoNumber", "pboNumber", "incomeTaxNumber"}) {
            f << qMakePair(QString::fromLatin1(o), QString());
        }
        // Another organisation's person's address is taken.
        const Reply taken = post(QStringLiteral("clients/update_client.php"), f);
        QVERIFY(taken.body != "SUCCESS");
        f[4].second = QStringLiteral("moved@example.org");
        QCOMPARE(post(QStringLiteral("clients/update_client.php"), f).body, QByteArray("SUCCESS"));
        // After the change the old address no longer signs in. The new one does with the same
        // password and still as administrator.
        QVERIFY(!signIn(QStringLiteral("moving@example.org"), QStringLiteral("moving-pw")).clientIdHash);
        QCOMPARE(signIn(QStringLiteral("moved@example.org"), QStringLiteral("moving-pw")).role(),
                 KVUserRole::administrator);
    }

    void migrationMakesTheOrganisationItsFirstAdministrator()
    {
        QTemporaryDir dir;
        const QString url = freshDatabaseUrl(dir);
        // The password cost must be set before hashPassword, so the stored hash matches the cost
        // the server uses.
        dms::auth::initPasswords(dms::auth::PasswordCost::test);
        QVERIFY(createVersion1Database(url, {12.5},
                                       QString::fromLatin1(dms::auth::hashPassword(QStringLiteral("kept-pw")))));
        // A session from before the change keeps working, as the first administrator's.
        const QString token = dms::auth::randomHex(32);
        {
            QSqlDatabase db = openDirect(url, QStringLiteral("old-session"));
            QVERIFY(exec(
                db,
                QStringLiteral("INSERT INTO sessions (token_hash, client_id, created_at, last_used_at) "
                               "VALUES (?, 1, ?, ?)"),
                {dms::auth::sha256Hex(token), QDateTime::currentSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch()}));
            // The QSqlDatabase leaves scope at the closing brace before removeDatabase, which Qt
            // needs so the connection is not still in use.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old-session"));

        // Starting the server on the old database runs the migration.
        Server server(url);
        QVERIFY(server.start());
        const Reply refreshed =
            server.post(QStringLiteral("clients/refresh_client_data.php"),
                        {{QStringLiteral("clientIdHash"), token}, {QStringLiteral("clientId"), "1"}});
        QCOMPARE(refreshed.status, 200);
        const KVClient before = KVClient::fromJson(object(refreshed));
        // The old session now belongs to the organisation's first administrator.
        QCOMPARE(before.userRole, QStringLiteral("administrator"));
        QCOMPARE(before.userName, QStringLiteral("Old"));
        // Signing in with the address in other case finds client 1 and the migrated password.
        const auto [signedIn, clientId] = server.signIn(QStringLiteral("OLD@example.org"), QStringLiteral("kept-pw"));
        QCOMPARE(clientId, 1);
        const Reply list =
            server.post(QStringLiteral("users/get_users.php"), {{QStringLiteral("clientIdHash"), signedIn}});
        const QJsonArray people = QJsonDocument::fromJson(list.body).array();
        // Migration creates exactly one person, whose address is stored in lowercase, enabled and
        // without a forced password change.
        QCOMPARE(people.size(), 1);
        const KVStaffMember first = KVStaffMember::fromJson(people.first().toObject());
        QCOMPARE(first.emailAddress, QStringLiteral("old@example.org"));
        QCOMPARE(first.role, QStringLiteral("administrator"));
        QVERIFY(first.enabled && !first.mustChangePassword);
        // No password hash stays behind on the organisation's row.
        server.stop();
        {
            QSqlDatabase db = openDirect(url, QStringLiteral("columns"));
            QVERIFY(!db.record(QStringLiteral("clients")).contains(QStringLiteral("password_hash")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("columns"));
    }

    void commandLine()
    {
        // The command line works on the running server's database, so its changes show up in the
        // server's answers at once.
        const QString db = _server->dbUrl();
        const QStringList add = {QStringLiteral("user"),     QStringLiteral("add"),
                                 QStringLiteral("--client"), orgEmail,
                                 QStringLiteral("--email"),  QStringLiteral("cli-person@example.org"),
                                 QStringLiteral("--name"),   QStringLiteral("Pieter Cli"),
                                 QStringLiteral("--role"),   QStringLiteral("capturer")};
        // Exit code 2 is used for bad input, here a password too short and below an unknown role.
        // Exit code 1 is used for refusals such as a taken address or an unknown person.
        QCOMPARE(cli(add, db, "short\n").exitCode, 2);
        const CliResult added = cli(add, db, "cli-temp-pw\n");
        QVERIFY2(added.exitCode == 0, added.err.constData());
        // The password read from input must not be echoed to standard output.
        QVERIFY(!added.out.contains("cli-temp-pw"));
        QCOMPARE(cli(add, db, "cli-temp-pw\n").exitCode, 1); // the address is taken now
        QStringList badRole = add;
        // Index 5 is the --email value and index 9 the --role value in add.
        badRole[5] = QStringLiteral("cli-2@example.org");
        badRole[9] = QStringLiteral("boss");
        QCOMPARE(cli(badRole, db, "cli-temp-pw\n").exitCode, 2);

        // A password set on the command line is temporary; the person must still change it.
        const KVClient c = signIn(QStringLiteral("cli-person@example.org"), QStringLiteral("cli-temp-pw"));
        QVERIFY(c.mustChangePassword);
        QCOMPARE(c.role(), KVUserRole::capturer);

        const CliResult list =
            cli({QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("--client"), orgEmail}, db);
        QCOMPARE(list.exitCode, 0);
        // The list prints tab-separated fields, address then role then "yes", and the name
        // somewhere on the output, but no password hash.
        QVERIFY(list.out.contains("cli-person@example.org\tcapturer\tyes\t"));
        QVERIFY(list.out.contains("Pieter Cli"));
        QVERIFY(!list.out.contains("argon2"));

        const QStringList disable = {QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("--email"),
                                     QStringLiteral("cli-person@example.org")};
        // disable and enable find the person by address alone, without --client. Disabling ends
        // the person's live session.
        QCOMPARE(cli(disable, db).exitCode, 0);
        QCOMPARE(refreshStatus(*c.clientIdHash), 401);
        QVERIFY(!signIn(QStringLiteral("cli-person@example.org"), QStringLiteral("cli-temp-pw")).enabled);
        QCOMPARE(cli({QStringLiteral("user"), QStringLiteral("enable"), QStringLiteral("--email"),
                      QStringLiteral("cli-person@example.org")},
                     db)
                     .exitCode,
                 0);
        // The reset takes its new password from input, and it too must be changed on first
        // sign-in.
        const CliResult reset = cli({QStringLiteral("user"), QStringLiteral("reset-password"),
                                     QStringLiteral("--email"), QStringLiteral("cli-person@example.org")},
                                    db, "cli-second-pw\n");
        QCOMPARE(reset.exitCode, 0);
        QVERIFY(signIn(QStringLiteral("cli-person@example.org"), QStringLiteral("cli-second-pw")).mustChangePassword);

        // The last enabled administrator of an organisation stays.
        const CliResult last = cli({QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("--email"),
                                    QStringLiteral("neighbour@example.org")},
                                   db);
        QCOMPARE(last.exitCode, 1);
        QVERIFY(last.err.contains("last enabled administrator"));
        QCOMPARE(cli({QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("--email"),
                      QStringLiteral("nobody@example.org")},
                     db)
                     .exitCode,
                 1);
    }
};

// Runs the suite without a GUI application object.
QTEST_GUILESS_MAIN(TestServerUsers)
#include "test_server_users.moc"
