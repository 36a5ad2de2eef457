// E-mail from the application against the real dms-server and a real SMTP server on loopback
// (tests/mail/smtp_server.py: STARTTLS with a throwaway certificate, a login): the mail settings
// dialog and its test message, one receipt from the receipts table, a wrong password, and a
// year-end run that stops half way and resumes from the service's record without sending
// anyone's certificate twice.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "dms_server_fixture.h"
#include "donor_fixture.h"
#include "kv_drawer.h"
#include "mail/mail_backend.h"
#include "main_providers.h"
#include "nv_helper.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/mail/email_document_dialog.h"
#include "screens/mail/mail_settings_panel.h"
#include "smtp_server_process.h"
#include "task_wait.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

const QString smtpUser = QStringLiteral("office");
// The SMTP process accepts only this user and password; useServer stores them with the service,
// except in the wrong-password test, which stores a different password.
const QString smtpPassword = QStringLiteral("right-Pass-7");

// Dereferences the held client, so it only works after initTestCase has logged in.
QString hash()
{
    return *Providers::client().client()->clientIdHash;
}

// Each process makes its own certificate and login; extra arguments, such as the stop-after
// options of the year-end run, are added at the end.
QStringList smtpArguments(QStringList extra = {})
{
    return QStringList{QStringLiteral("--make-cert"), QStringLiteral("--user"), smtpUser, QStringLiteral("--password"),
                       smtpPassword} +
           extra;
}

// Loopback, the process's own port and STARTTLS. The subjects and bodies use {receiptNumber},
// {donorName} and {organisation}; the Afrikaans pair is used for Afrikaans donors, so receipt 7
// gets the subject "U dokument 7".
MailSettings settingsFor(const SmtpServerProcess& smtp, const QString& password)
{
    MailSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = smtp.port;
    s.security = MailSettings::Security::starttls;
    s.user = smtpUser;
    s.password = password;
    s.fromName = QStringLiteral("Hoop Trust");
    s.fromAddress = QStringLiteral("office@hope.example");
    s.subjectEn = QStringLiteral("Your document {receiptNumber}");
    s.bodyEn = QStringLiteral("Dear {donorName}\nThank you from {organisation}.");
    s.subjectAf = QStringLiteral("U dokument {receiptNumber}");
    s.bodyAf = QStringLiteral("Beste {donorName}\nDankie van {organisation}.");
    return s;
}

// Stores the settings with the service and trusts the SMTP server's throwaway CA.
void useServer(const SmtpServerProcess& smtp, const QString& password)
{
    // The CA path belongs to this SMTP process, so it is set again for every new process before
    // the settings are saved.
    qputenv("DMS_MAIL_CA_FILE", smtp.ca.toUtf8());
    MailBackend backend;
    test_support::await(backend.updateSettings(hash(), settingsFor(smtp, password)));
}

// The title, initials and last name set here make up the donor name that the Afrikaans body begins
// with, "Beste Ms A. " followed by the last name.
KVDonor addDonor(qint64 number, const QString& lastName, const QString& language, const QString& email)
{
    KVDonor d = test_support::fullDonor(*Providers::client().client()->clientId, number);
    d.donorTitle = QStringLiteral("Ms");
    d.donorInitials = QStringLiteral("A.");
    d.donorFirstName = QStringLiteral("Ann");
    d.donorLastName = lastName;
    d.donorGender = DonorGender::female;
    d.donorLanguage = language;
    d.donorEmailAddress = email;
    return test_support::await(Providers::donor().addDonor(hash(), d));
}

// The amount is 10000 cents plus the receipt number, for example 10007 cents for receipt 7, so
// every receipt has a distinct amount. The stored receipt is returned with its receiptId.
KVReceipt addReceipt(qint64 donorId, qint64 number, const QString& date)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(date);
    r.receiptAmount = Money::fromCents(10000 + number);
    return *test_support::await(Providers::receipt().addReceipt(hash(), r));
}

// Scans the top-level widgets for a visible dialog with this exact title; returns null if none is
// found, and callers check for that with QVERIFY.
QDialog* shownDialog(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

// Uses the first visible drawer and looks up the dialog straight after the click, so this only
// works when the click shows the dialog synchronously; returns null if no drawer is visible.
QDialog* openFromDrawer(QWidget* window, const char* entry, const QString& title)
{
    for (KVDrawer* d : window->findChildren<KVDrawer*>())
        if (d->isVisible()) {
            findIn<QPushButton>(d, entry)->click();
            return shownDialog(title);
        }
    return nullptr;
}

// The rows of the service's record of sent mail: document, donor id, receipt id, tax year.
QList<QStringList> sentMailRows(const QString& dbUrl)
{
    QList<QStringList> rows;
    {
        // The connection is opened inside a block so the database handle and the query are
        // destroyed before removeDatabase; Qt expects no QSqlDatabase copies to be in use when a
        // connection is removed. Ordering by id returns the rows in the order they were recorded.
        QSqlDatabase db = servertest::openDirect(dbUrl, QStringLiteral("sent"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT document, donor_id, receipt_id, tax_year FROM sent_mail ORDER BY id"));
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()};
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sent"));
    return rows;
}

// A receipt's status as the service keeps it.
QString receiptStatus(const QString& dbUrl, qint64 receiptId)
{
    // Stays empty if the query fails or no receipt has this id.
    QString status;
    {
        QSqlDatabase db = servertest::openDirect(dbUrl, QStringLiteral("status"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT receipt_status FROM receipts WHERE id = ?"));
        q.addBindValue(receiptId);
        if (q.exec() && q.next())
            status = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("status"));
    return status;
}

// Each received message's recipient.
QStringList recipients(const SmtpServerProcess& smtp)
{
    QStringList to;
    // Takes only the first envelope recipient of each stored message.
    for (const QString& file : smtp.messageFiles())
        to << SmtpServerProcess::envelope(file).value(QLatin1String("rcptTos")).toArray().at(0).toString();
    return to;
}

} // namespace

class TestMailDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void settingsDialogSavesAndSendsATestMessage();
    void wrongPasswordSaysSoAndRecordsNothing();
    void oneReceiptByEmail();
    void yearRunResumesWithoutSendingTwice();
    void certificateByEmailIssuesItsReceipt();

private:
    // The window is passed by reference so it outlives the table pointer, which points into that
    // window's detail screen.
    ReceiptsTable* openTable(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor);
    QTemporaryDir _dir;
    DmsServerFixture _server;
    // An Afrikaans donor, number 90, whose receipt 7 is dated June 2024, a tax year earlier than
    // the year-end run's receipts.
    KVDonor _muller;
    KVReceipt _receipt;
};

void TestMailDialogs::initTestCase()
{
    // The service's key for mail passwords, outside its database and outside the user's folders.
    qputenv("DMS_SERVER_MAIL_KEY", _dir.filePath(QStringLiteral("mail.key")).toUtf8());
    // The DMS_SERVER_MAIL_KEY variable above is set before the server starts.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("mail@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("mail@example.org", "secret1")));
    // Her receipt lies in an earlier tax year than the year-end run's.
    _muller =
        addDonor(90, QString::fromUtf8("Müller"), QStringLiteral("afrikaans"), QStringLiteral("muller@example.org"));
    _receipt = addReceipt(*_muller.donorId, 7, "2024-06-01 10:00:00");
    // Created before the override is set, so generated PDFs have a folder to go into.
    QDir().mkpath(_dir.filePath(QStringLiteral("documents")));
    PDFHelper::setDocumentsFolderOverride(_dir.filePath(QStringLiteral("documents")));
    FileOpener::setRecording(true);
}

void TestMailDialogs::init()
{
    Dialogs::Seam::clear();
    FloatingMessage::clearMessages();
}

ReceiptsTable* TestMailDialogs::openTable(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor)
{
    // The window starts at the sign-in screen and then pushes the detail screen for the donor,
    // which makes that screen the current page.
    window = std::make_unique<KVPLEODonor>();
    window->resize(1250, 700);
    window->show();
    window->startAt("/LoginScreen");
    auto pushed = window->navigator()->push("/DonorDetailScreen", QVariant::fromValue(donor));
    auto* detail = qobject_cast<DonorDetailScreen*>(window->navigator()->currentPage());
    if (!detail)
        return nullptr;
    ReceiptsTable* table = detail->receiptsTable();
    // The table may have loaded already, in which case it is used at once; otherwise the function
    // waits up to 10 s for refreshed, and a timeout returns null.
    if (!table->isLoaded()) {
        QSignalSpy refreshed(table, &ReceiptsTable::refreshed);
        if (!refreshed.wait(10000))
            return nullptr;
    }
    return table;
}

void TestMailDialogs::settingsDialogSavesAndSendsATestMessage()
{
    SmtpServerProcess smtp(smtpArguments());
    // This test enters its settings through the dialog, not through useServer, so the CA path is
    // set here.
    qputenv("DMS_MAIL_CA_FILE", smtp.ca.toUtf8());
    auto window = openWindowAt("/HomeScreen");
    QDialog* dialog = openFromDrawer(window.get(), "drawer_mail_settings", QStringLiteral("Mail settings"));
    QVERIFY(dialog);
    auto* save = findIn<QPushButton>(dialog, "mail_settings_save");
    // Save becomes enabled only after the dialog has loaded the stored settings, so the test polls
    // for it.
    QTRY_VERIFY(save->isEnabled());
    auto* host = findIn<QLineEdit>(dialog, "mail_host");
    QCOMPARE(host->accessibleName(), QString("Mail server"));
    host->setText("127.0.0.1");
    findIn<QSpinBox>(dialog, "mail_port")->setValue(smtp.port);
    findIn<QLineEdit>(dialog, "mail_user")->setText(smtpUser);
    auto* password = findIn<QLineEdit>(dialog, "mail_password");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    password->setText(smtpPassword);
    findIn<QLineEdit>(dialog, "mail_from_name")->setText("Hoop Trust");
    auto* from = findIn<QLineEdit>(dialog, "mail_from_address");
    findIn<QLineEdit>(dialog, "mail_subject_en")->setText("Your receipt {receiptNumber}");
    findIn<QPlainTextEdit>(dialog, "mail_body_en")->setPlainText("Dear {donorName}");

    // Bad input is named, and nothing typed is lost.
    from->setText("not an address");
    save->click();
    auto* problem = findIn<QLabel>(dialog, "mail_settings_problem");
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains("sender's address"), qPrintable(problem->text()));
    QCOMPARE(host->text(), QString("127.0.0.1"));
    QCOMPARE(password->text(), smtpPassword);

    from->setText("office@hope.example");
    save->click();
    QTRY_COMPARE(FloatingMessage::lastMessage(), QString("Mail settings saved"));
    QVERIFY(!problem->isVisible());
    // After saving, the password field is emptied and only the placeholder shows that a password
    // is stored.
    QCOMPARE(password->text(), QString());
    QCOMPARE(password->placeholderText(), QString("Stored: leave empty to keep it"));
    dialog->reject();

    // Opened again: the settings as stored, the password not shown, and the test message goes
    // out with the stored password.
    dialog = openFromDrawer(window.get(), "drawer_mail_settings", QStringLiteral("Mail settings"));
    QVERIFY(dialog);
    QTRY_COMPARE(findIn<QLineEdit>(dialog, "mail_from_address")->text(), QString("office@hope.example"));
    QCOMPARE(findIn<QSpinBox>(dialog, "mail_port")->value(), smtp.port);
    QCOMPARE(findIn<QLineEdit>(dialog, "mail_password")->text(), QString());
    // The password field is empty, so the test message is sent with the stored password. TLS and
    // the SMTP login can take time, hence the 30 s limit.
    findIn<QPushButton>(dialog, "mail_send_test")->click();
    QTRY_COMPARE_WITH_TIMEOUT(FloatingMessage::lastMessage(), QString("Test message sent to office@hope.example"),
                              30000);
    QCOMPARE(smtp.messageFiles().size(), 1);
    const QJsonObject message = SmtpServerProcess::read(smtp.messageFiles().first());
    QVERIFY2(message.value("to").toString().contains("office@hope.example"),
             qPrintable(message.value("to").toString()));
    QCOMPARE(SmtpServerProcess::envelope(smtp.messageFiles().first()).value("authenticated").toBool(), true);
    dialog->reject();
}

void TestMailDialogs::wrongPasswordSaysSoAndRecordsNothing()
{
    SmtpServerProcess smtp(smtpArguments());
    // Stores a password that the SMTP process refuses.
    useServer(smtp, QStringLiteral("wrong-password"));
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _muller);
    QVERIFY(table);
    auto* button = table->findChild<QPushButton*>("email_receipt_button");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("E-mail receipt"));
    button->click();
    QDialog* dialog = shownDialog("E-mail receipt");
    QVERIFY(dialog);
    auto* send = findIn<QPushButton>(dialog, "email_send");
    // Send is enabled only once the dialog has prepared the message.
    QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 30000);
    send->click();
    auto* problem = findIn<QLabel>(dialog, "email_problem");
    QTRY_VERIFY_WITH_TIMEOUT(problem->isVisible(), 30000);
    QVERIFY2(problem->text().contains("refused the user name or password"), qPrintable(problem->text()));
    // The refusal text must not echo the password that was tried.
    QVERIFY(!problem->text().contains("wrong-password"));
    QVERIFY(dialog->isVisible());
    QVERIFY(send->isEnabled());
    QCOMPARE(smtp.messageFiles().size(), 0);
    // Besides the refusal, a count of zero here shows that the settings test's test message left
    // no row in the service's record; that test runs earlier in declaration order.
    QCOMPARE(sentMailRows(_server.databaseUrl()).size(), 0);
    dialog->reject();
}

void TestMailDialogs::oneReceiptByEmail()
{
    SmtpServerProcess smtp(smtpArguments());
    useServer(smtp, smtpPassword);
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _muller);
    QVERIFY(table);
    table->findChild<QPushButton*>("email_receipt_button")->click();
    QDialog* dialog = shownDialog("E-mail receipt");
    QVERIFY(dialog);
    auto* send = findIn<QPushButton>(dialog, "email_send");
    QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 30000);
    auto* to = findIn<QLabel>(dialog, "email_to");
    QCOMPARE(to->text(), QString("muller@example.org"));
    QCOMPARE(to->accessibleName(), QString("muller@example.org"));
    // An Afrikaans donor: the Afrikaans text, and the receipt in Afrikaans.
    QCOMPARE(findIn<QLineEdit>(dialog, "email_subject")->text(), QString("U dokument 7"));
    QVERIFY(findIn<QPlainTextEdit>(dialog, "email_text")
                ->toPlainText()
                .startsWith(QString::fromUtf8("Beste Ms A. Müller")));
    const QPointer<QDialog> shown(dialog); // closed and deleted once sent
    send->click();
    QTRY_COMPARE_WITH_TIMEOUT(FloatingMessage::lastMessage(), QString("Receipt sent to muller@example.org"), 30000);
    // The QPointer becomes null once the dialog is deleted, so either a deleted or a hidden dialog
    // passes.
    QTRY_VERIFY(!shown || !shown->isVisible());

    QCOMPARE(smtp.messageFiles().size(), 1);
    const QJsonObject message = SmtpServerProcess::read(smtp.messageFiles().first());
    QVERIFY(message.value("to").toString().contains("muller@example.org"));
    QVERIFY(message.value("body").toString().startsWith(QString::fromUtf8("Beste Ms A. Müller")));
    const QJsonArray attachments = message.value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0].toObject().value("type").toString(), QString("application/pdf"));
    // This is the first row in the record, since the earlier tests recorded none. It holds the
    // document kind, the donor id, the receipt id and "2024" for a receipt dated June 2024.
    const QList<QStringList> rows = sentMailRows(_server.databaseUrl());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0],
             (QStringList{"receipt", QString::number(*_muller.donorId), QString::number(*_receipt.receiptId), "2024"}));
}

void TestMailDialogs::yearRunResumesWithoutSendingTwice()
{
    QList<qint64> withAddress;
    // Ten donors with addresses, odd numbers English and even numbers Afrikaans, each with one
    // receipt (101 to 110) dated June 2025. Donor 11 has no address and receipt 111.
    for (int i = 1; i <= 10; ++i) {
        const KVDonor d = addDonor(i, QStringLiteral("Donor%1").arg(i), i % 2 ? "english" : "afrikaans",
                                   QStringLiteral("d%1@example.org").arg(i));
        addReceipt(*d.donorId, 100 + i, "2025-06-01 10:00:00");
        withAddress << *d.donorId;
    }
    const KVDonor postal = addDonor(11, QStringLiteral("Postal"), "english", QString());
    addReceipt(*postal.donorId, 111, "2025-06-01 10:00:00");
    // Refreshes the provider's receipts so the certificates dialog sees the receipts just added.
    QVERIFY(test_support::await(Providers::receipt().getAllReceiptsForClient(hash())));

    // Returns a text instead of using QVERIFY, because QVERIFY expands to a plain return, which
    // cannot compile in a lambda that returns QString; every failure comes back as a text that the
    // summary checks will not match.
    const auto runOnce = [this](const QString& folder, bool sendAgain) -> QString {
        auto window = openWindowAt("/HomeScreen");
        QDialog* dialog = openFromDrawer(window.get(), "drawer_tax_certificates", "Tax certificates for a tax year");
        if (!dialog)
            return "no dialog";
        findIn<QLineEdit>(dialog, "tax_certificates_folder")->setText(folder);
        auto* sendAgainBox = findIn<QCheckBox>(dialog, "tax_certificates_send_again");
        // Send again must stay disabled until mailing is chosen.
        if (sendAgainBox->isEnabled())
            return "send again is offered without e-mail";
        findIn<QCheckBox>(dialog, "tax_certificates_mail")->setChecked(true);
        sendAgainBox->setChecked(sendAgain);
        Dialogs::Seam::clear();
        // Answers the summary dialog with "Close".
        Dialogs::Seam::answerNext(false); // "Close"
        findIn<QPushButton>(dialog, "tax_certificates_create")->click();
        QElapsedTimer waited;
        waited.start();
        // Polls for up to 120 s until the seam has recorded the summary dialog titled "Tax
        // certificates".
        while (waited.elapsed() < 120000 &&
               (Dialogs::Seam::shown().isEmpty() || Dialogs::Seam::shown().last().title != "Tax certificates"))
            QTest::qWait(50);
        dialog->reject();
        return Dialogs::Seam::shown().isEmpty() ? QString("no summary") : Dialogs::Seam::shown().last().text;
    };

    // The server stops answering after four messages: the run stops and says so.
    QTemporaryDir first;
    QStringList received;
    {
        // The process lives only inside this block. It stops after four messages and closes the
        // connection, so message five fails and the remaining five are never tried: 4 + 1 + 5 = 10
        // donors with an address, with donor 11 counted apart.
        SmtpServerProcess smtp(smtpArguments({"--stop-after", "4", "--stop-mode", "close"}));
        useServer(smtp, smtpPassword);
        const QString summary = runOnce(first.path(), false);
        QVERIFY2(summary.contains("Mailed 4, mail failed 1, already mailed 0, without an address 1, not sent 5."),
                 qPrintable(summary));
        QVERIFY2(summary.contains("The e-mail stopped:"), qPrintable(summary));
        QVERIFY2(summary.contains("Without an e-mail address, to print:\nDonor 11: "), qPrintable(summary));
        received << recipients(smtp);
    }
    QCOMPARE(received.size(), 4);
    // 1 + 4 rows: the single receipt row from oneReceiptByEmail plus the four certificates mailed
    // here; QTRY allows for rows that are written late.
    QTRY_COMPARE(sentMailRows(_server.databaseUrl()).size(), 1 + 4);

    // Resumed into another folder (so without its sent-mail.json): the service's record alone
    // keeps the four from a second message.
    QTemporaryDir second;
    {
        SmtpServerProcess smtp(smtpArguments());
        useServer(smtp, smtpPassword);
        // Six new messages plus four already mailed covers all ten, and failed and not sent are
        // both zero.
        const QString summary = runOnce(second.path(), false);
        QVERIFY2(summary.contains("Mailed 6, mail failed 0, already mailed 4, without an address 1, not sent 0."),
                 qPrintable(summary));
        received << recipients(smtp);
    }
    received.sort();
    QStringList expected;
    for (int i = 1; i <= 10; ++i)
        expected << QStringLiteral("d%1@example.org").arg(i);
    expected.sort();
    // Both runs' recipients, sorted, must equal the ten addresses exactly once each; a duplicate
    // would make the list longer than ten and fail the comparison.
    QCOMPARE(received, expected);

    // "Send again to everyone" sends to all ten once more.
    {
        SmtpServerProcess smtp(smtpArguments());
        useServer(smtp, smtpPassword);
        // With send again checked, the service's record is ignored and all ten donors are mailed
        // again.
        const QString summary = runOnce(second.path(), true);
        QVERIFY2(summary.contains("Mailed 10, mail failed 0, already mailed 0"), qPrintable(summary));
        QCOMPARE(recipients(smtp).size(), 10);
    }
}

void TestMailDialogs::certificateByEmailIssuesItsReceipt()
{
    SmtpServerProcess smtp(smtpArguments());
    useServer(smtp, smtpPassword);
    // Receipt 8 is added as a draft and confirmed as one in the database before the certificate is
    // sent.
    const KVReceipt draft = addReceipt(*_muller.donorId, 8, "2024-06-02 10:00:00");
    QCOMPARE(receiptStatus(_server.databaseUrl(), *draft.receiptId), QString("draft"));
    std::unique_ptr<KVPLEODonor> window;
    ReceiptsTable* table = openTable(window, _muller);
    QVERIFY(table);
    QPushButton* button = nullptr;
    // Every row's button has the same object name, so receipt 8's button is picked out by its
    // accessible description.
    for (QPushButton* candidate : table->findChildren<QPushButton*>("email_certificate_button")) {
        if (candidate->accessibleDescription() == QLatin1String("Receipt 8"))
            button = candidate;
    }
    QVERIFY(button);
    button->click();
    QDialog* dialog = shownDialog("E-mail certificate");
    QVERIFY(dialog);
    auto* send = findIn<QPushButton>(dialog, "email_send");
    QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 30000);
    send->click();
    QTRY_COMPARE_WITH_TIMEOUT(FloatingMessage::lastMessage(), QString("Certificate sent to muller@example.org"), 30000);
    // A certificate that went out is a document issued for its receipt, as a receipt sent is.
    QTRY_COMPARE(receiptStatus(_server.databaseUrl(), *draft.receiptId), QString("issued"));
}

// Creates the application and runs the slots in declaration order, which the sent_mail row counts
// in these tests depend on.
QTEST_MAIN(TestMailDialogs)
#include "test_mail_dialogs.moc"
