// The application's four stores talking to the real service: sign in, donors, receipts,
// statistics, client details, logo and password, as the screens use them.
#include "donor_fixture.h"
#include "server_fixture.h"
#include "task_wait.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/providers/provider_statistics.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace servertest;
using test_support::await;

class TestE2EStores : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // A single service for the whole case. Each later test function adds its own client, so their
    // counts do not mix.
    std::unique_ptr<Server> _server;
    QString _api;

private Q_SLOTS:
    void initTestCase()
    {
        _server = std::make_unique<Server>(freshDatabaseUrl(_dir));
        QVERIFY(_server->start());
        // The client used by storesAgainstTheService. Its password is later changed by that test.
        QVERIFY(_server->addClient(QStringLiteral("e2e@example.org"), QStringLiteral("e2e-secret")));
        _api = _server->base() + QStringLiteral("/api/1.0.0");
    }

    void storesAgainstTheService()
    {
        ClientProvider clients(_api, nullptr);
        // A wrong password yields false and leaves client() empty; only the correct one fills it.
        QVERIFY(!await(clients.login(QStringLiteral("e2e@example.org"), QStringLiteral("wrong-one"))));
        QVERIFY(!clients.client());
        QVERIFY(await(clients.login(QStringLiteral("e2e@example.org"), QStringLiteral("e2e-secret"))));
        QVERIFY(clients.client() && clients.client()->enabled);
        // The client hash serves as the token for every later request.
        const QString token = *clients.client()->clientIdHash;
        const qint64 clientId = *clients.client()->clientId;

        // Donor: add, list, read back, update.
        DonorProvider donors(_api, nullptr);
        // Letters and signs that the form encoding must carry unchanged.
        KVDonor d = test_support::fullDonor(clientId, 1);
        d.donorTitle = QStringLiteral("Me");
        d.donorInitials = QStringLiteral("A");
        d.donorFirstName = QStringLiteral("Anél");
        d.donorLastName = QStringLiteral("du Plessis & Seuns");
        d.donorPhysicalAddress = QStringLiteral("3 Dorpstraat\nParys\n9585");
        d.donorPostalAddress = QStringLiteral("Posbus 3 + 4 = 7");
        d.donorLanguage = QStringLiteral("afrikaans");
        d.donorGender = DonorGender::female;
        // Cleared so that an absent optional field is checked to come back absent, not empty.
        d.donorTradingName.reset();
        d.donorBirthDate = QDateTime(QDate(1975, 1, 1), QTime(0, 0));
        const KVDonor stored = await(donors.addDonor(token, d));
        QVERIFY(stored.donorId && stored.donorIdHash);
        // The stored donor must equal what was sent, apart from the id and hash the service
        // assigns.
        KVDonor expected = d;
        expected.donorId = stored.donorId;
        expected.donorIdHash = stored.donorIdHash;
        QCOMPARE(stored, expected);
        QVERIFY(await(donors.refreshDonors(token)));
        QCOMPARE(donors.donors().size(), 1);
        // The display name joins title, initials and last name. The first name "Anél" is not part
        // of it.
        QCOMPARE(donors.donors()[0].nameToDisplay(), QStringLiteral("Me A du Plessis & Seuns"));
        QCOMPARE(await(donors.getSpecificDonor(token, *stored.donorId)), stored);
        KVDonor changed = stored;
        changed.donorStatus = DonorStatus::inactive;
        changed.donorMobileNumber = QStringLiteral("082 555 0101");
        QVERIFY(await(donors.updateDonor(token, changed)));
        QCOMPARE(await(donors.getSpecificDonor(token, *stored.donorId)), changed);

        // Receipts: add, both lists, the suggested number, update.
        ReceiptProvider receipts(_api, nullptr);
        KVReceipt r;
        r.donorId = *stored.donorId;
        r.receiptNumber = 41;
        // The first day of the current month, so the receipt falls inside the past twelve months
        // and in this month's statistics entry.
        r.receiptDate = QDateTime(QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1), QTime(0, 0));
        // 150000 cents is 1500.00.
        r.receiptAmount = Money::fromCents(150000);
        r.receiptDescription = QStringLiteral("Kerskollekte");
        const auto added = await(receipts.addReceipt(token, r));
        QVERIFY(added && added->receiptId);
        QCOMPARE(added->receiptAmount, Money::fromCents(150000));
        QVERIFY(await(receipts.refreshDonorReceipts(token, *stored.donorId)));
        QCOMPARE(receipts.donorReceipts().size(), 1);
        QCOMPARE(receipts.donorReceipts()[0], *added);
        QVERIFY(await(receipts.getAllReceiptsForClient(token)));
        QCOMPARE(receipts.clientReceipts().size(), 1);
        // With 41 the only receipt number, the suggestion is 42.
        QCOMPARE(receipts.suggestReceiptNumber(), 42);
        // The amount becomes 125050 cents (1250.50) with an empty description; the statistics
        // below must reflect this, not 1500.
        QVERIFY(await(receipts.updateReceipt(token, *added->receiptId, *stored.donorId, 41, r.receiptDate,
                                             Money::fromCents(125050), QString())));

        // Statistics as the dashboard reads them.
        StatisticsProvider statistics(_api, nullptr);
        // The result is not used; the figures are read from statistics() once the call finishes.
        await(statistics.getStatistics(token));
        const QJsonObject s = statistics.statistics();
        QCOMPARE(s.value(QLatin1String("donorsTotal")).toInteger(), 1);
        QCOMPARE(s.value(QLatin1String("donationsTotalAmountPast12Months")).toDouble(), 1250.5);
        // With one donor, the amount per donor equals the total, 1250.5.
        QCOMPARE(s.value(QLatin1String("donationsPerDonor")).toDouble(), 1250.5);
        // The first month entry must be this month, holding the only receipt.
        const QJsonObject month = s.value(QLatin1String("donationsPerMonth")).toArray().at(0).toObject();
        QCOMPARE(month.value(QLatin1String("receiptMonth")).toInt(), QDate::currentDate().month());
        QCOMPARE(month.value(QLatin1String("donationTotal")).toDouble(), 1250.5);
        QVERIFY(await(receipts.deleteReceipt(token, *added->receiptId)));
        bool raised = false; // a receipt that is gone answers 404, which the store raises
        try {
            await(receipts.deleteReceipt(token, *added->receiptId));
        } catch (const std::exception&) {
            raised = true;
        }
        QVERIFY(raised);

        // Client details, logo, password.
        QVERIFY(
            await(clients.updateClient(token, clientId, QStringLiteral("Hoop Trust"), QStringLiteral("Hoop Trust af"),
                                       QStringLiteral("e2e@example.org"), QStringLiteral("012 555"),
                                       QStringLiteral("Posbus 1"), QStringLiteral("1 Kerkstraat\nParys"),
                                       QStringLiteral("F1"), QString(), QString(), QStringLiteral("930"), QString())));
        // The name is read only after a refresh, which fetches the updated details again.
        QVERIFY(await(clients.refreshClientData(token, clientId)));
        QCOMPARE(clients.client()->clientName, QStringLiteral("Hoop Trust"));
        const QString logo = _dir.filePath(QStringLiteral("logo.png"));
        QFile file(logo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The service must hand back these exact bytes under /uploads/<clientId>/<logoFileName>,
        // as checked below.
        file.write(imageBytes(200, 100));
        file.close();
        QVERIFY(await(clients.uploadClientLogo(logo)));
        QVERIFY(await(clients.refreshClientData(token, clientId)));
        QVERIFY(clients.client()->logoFileName && !clients.client()->logoFileName->isEmpty());
        QCOMPARE(_server->get(QStringLiteral("/uploads/%1/%2").arg(clientId).arg(*clients.client()->logoFileName)).body,
                 imageBytes(200, 100));
        QVERIFY(await(clients.removeClientLogo()));
        // The login with the new password afterwards proves the change reached the service.
        QVERIFY(await(clients.changePassword(token, clientId, QStringLiteral("second-secret"))));
        QVERIFY(await(clients.login(QStringLiteral("e2e@example.org"), QStringLiteral("second-secret"))));
    }

    // The two long lists are kept while the service answers that they are unchanged: nothing is
    // decoded again (the same index object), and a change by another session is fetched.
    void listsKeptWhileUnchanged()
    {
        // A fresh client, so its donor and receipt lists start empty whatever other test functions
        // added.
        QVERIFY(_server->addClient(QStringLiteral("kept@example.org"), QStringLiteral("kept-secret")));
        ClientProvider clients(_api, nullptr);
        QVERIFY(await(clients.login(QStringLiteral("kept@example.org"), QStringLiteral("kept-secret"))));
        const QString token = *clients.client()->clientIdHash;
        const qint64 clientId = *clients.client()->clientId;
        // A second login for the same client with its own token. Changes made with otherToken
        // stand in for another desktop's session.
        ClientProvider otherDesktop(_api, nullptr);
        QVERIFY(await(otherDesktop.login(QStringLiteral("kept@example.org"), QStringLiteral("kept-secret"))));
        const QString otherToken = *otherDesktop.client()->clientIdHash;

        DonorProvider donors(_api, nullptr);
        ReceiptProvider receipts(_api, nullptr);
        const KVDonor first = await(donors.addDonor(token, test_support::fullDonor(clientId, 1)));
        KVReceipt r;
        r.donorId = *first.donorId;
        r.receiptNumber = 1;
        r.receiptDate = QDateTime(QDate(2024, 6, 1), QTime(9, 0));
        r.receiptAmount = Money::fromCents(10000);
        QVERIFY(await(receipts.addReceipt(token, r)));
        QVERIFY(await(donors.refreshDonors(token)));
        QVERIFY(await(receipts.getAllReceiptsForClient(token)));
        // Kept as an object so the next refresh can be checked to return the very same index.
        const auto index = donors.donorIndex();
        const QList<KVReceipt> receiptList = receipts.clientReceipts();
        QCOMPARE(index->donors().size(), 1);

        // Unchanged: the same rows without a decode.
        QVERIFY(await(donors.refreshDonors(token)));
        QVERIFY(await(receipts.getAllReceiptsForClient(token)));
        QCOMPARE(donors.donorIndex(), index);
        QCOMPARE(receipts.clientReceipts(), receiptList);
        // Equal data pointers show the list is the same shared storage, not an equal copy decoded
        // again.
        QVERIFY(receipts.clientReceipts().constData() == receiptList.constData()); // shared, not decoded again

        // Another session of the client adds a donor and a receipt: both lists come anew.
        const KVDonor second = await(donors.addDonor(otherToken, test_support::fullDonor(clientId, 2)));
        r.donorId = *second.donorId;
        r.receiptNumber = 2;
        QVERIFY(await(receipts.addReceipt(otherToken, r)));
        QVERIFY(await(donors.refreshDonors(token)));
        QVERIFY(await(receipts.getAllReceiptsForClient(token)));
        QVERIFY(donors.donorIndex() != index);
        QCOMPARE(donors.donors().size(), 2);
        // The newly added donor comes second in the refreshed list.
        QCOMPARE(donors.donors()[1].donorId, *second.donorId);
        QCOMPARE(receipts.clientReceipts().size(), 2);

        // Two refreshes asked at once share one fetch and yield the same list.
        QVERIFY(await(donors.addDonor(otherToken, test_support::fullDonor(clientId, 3))).donorId);
        bool firstDone = false;
        bool secondDone = false;
        // Both lambdas capture by reference and record each refresh's result.
        auto one = [&]() -> QCoro::Task<> { firstDone = co_await donors.refreshDonors(token); };
        auto two = [&]() -> QCoro::Task<> { secondDone = co_await donors.refreshDonors(token); };
        // Counts the service's log lines for the donor list request before the two refreshes.
        const qsizetype linesBefore = _server->logSoFar().count("get_all_donors_for_client_redacted.php");
        // Both refreshes are started before the event loop runs, so they overlap.
        auto a = one();
        auto b = two();
        // QTRY_VERIFY runs the event loop until both finish or it times out.
        QTRY_VERIFY(firstDone && secondDone);
        QCOMPARE(donors.donors().size(), 3);
        // Only one more request line: the two overlapping refreshes were served by a single fetch.
        QTRY_COMPARE(_server->logSoFar().count("get_all_donors_for_client_redacted.php"), linesBefore + 1);
    }

    // The donor's receipts as the receipts table and the yearly certificate get them: newest
    // first (date, then receipt number); the client's list stays oldest first.
    void donorReceiptsNewestFirst()
    {
        QVERIFY(_server->addClient(QStringLiteral("order@example.org"), QStringLiteral("order-secret")));
        ClientProvider clients(_api, nullptr);
        QVERIFY(await(clients.login(QStringLiteral("order@example.org"), QStringLiteral("order-secret"))));
        const QString token = *clients.client()->clientIdHash;
        DonorProvider donors(_api, nullptr);
        // Only the fields this test needs; the rest keep their defaults.
        KVDonor d;
        d.clientId = *clients.client()->clientId;
        d.donorNumber = 1;
        d.donorCategory = DonorCategory::naturalPerson;
        d.donorLanguage = QStringLiteral("english");
        d.donorEmailAddress = QStringLiteral("order@example.org");
        const qint64 donorId = *await(donors.addDonor(token, d)).donorId;
        ReceiptProvider receipts(_api, nullptr);
        // Added out of date order. Receipts 103 and 102 share 2024-02-02 and are added in that
        // order, to test the receipt-number tiebreak.
        const QList<std::pair<qint64, QDate>> added = {
            {101, QDate(2023, 3, 14)}, {103, QDate(2024, 2, 2)}, {102, QDate(2024, 2, 2)}, {100, QDate(2023, 10, 8)}};
        for (const auto& [number, date] : added) {
            KVReceipt r;
            r.donorId = donorId;
            r.receiptNumber = number;
            r.receiptDate = QDateTime(date, QTime(0, 0));
            r.receiptAmount = Money::fromCents(1000);
            QVERIFY(await(receipts.addReceipt(token, r)));
        }
        QVERIFY(await(receipts.refreshDonorReceipts(token, donorId)));
        QList<qint64> numbers;
        for (const KVReceipt& r : receipts.donorReceipts())
            numbers << r.receiptNumber;
        // Newest first: 2024-02-02 (103 before 102, higher number first), then 2023-10-08 (100),
        // then 2023-03-14 (101).
        QCOMPARE(numbers, QList<qint64>({103, 102, 100, 101}));
        QVERIFY(await(receipts.getAllReceiptsForClient(token)));
        numbers.clear();
        for (const KVReceipt& r : receipts.clientReceipts())
            numbers << r.receiptNumber;
        // Oldest first: 101, 100, then the shared date. Here 103 precedes 102, the order they were
        // added in, so a rising receipt number does not decide ties in this list.
        QCOMPARE(numbers, QList<qint64>({101, 100, 103, 102}));
    }
};

QTEST_GUILESS_MAIN(TestE2EStores)
#include "test_e2e_stores.moc"
