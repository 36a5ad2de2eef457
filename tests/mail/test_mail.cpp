// The mail library: settings rules, message composition, and the sender and the certificate mail
// run against a real SMTP server on loopback (smtp_server.py), read back with Python's email
// package.

#include "donor_fixture.h"
#include "mail/certificate_mail_run.h"
#include "mail/mail_error.h"
#include "mail/mail_message.h"
#include "mail/mail_sender.h"
#include "mail/mail_settings.h"
#include "mail/sent_mail_log.h"
#include "smtp_server_process.h"
#include "task_wait.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

namespace {

// The user name that both the settings and the server's --user option receive, so the login
// succeeds unless a test overrides the password.
const QString user = QStringLiteral("office");
// The password given to both sides. settingsRules also checks that no settings error message
// repeats it.
const QString password = QStringLiteral("Pa55-word-of-the-test");

// Baseline settings that MailSettings::fromJson accepts: STARTTLS with a login, English and
// Afrikaans templates, and perMinute 0. Tests change single keys through overrides instead of
// building new settings.
QJsonObject settingsJson()
{
    return QJsonObject{
        {"host", "127.0.0.1"},
        {"port", 2525},
        {"security", "starttls"},
        {"user", user},
        {"password", password},
        {"fromName", "Hope Trust"},
        {"fromAddress", "office@hope.example"},
        {"replyTo", ""},
        {"caFile", ""},
        {"perMinute", 0},
        {"subjectEn", "Certificate {taxYear}"},
        {"bodyEn", "Dear {donorName}"},
        {"subjectAf", "Sertifikaat {taxYear}"},
        {"bodyAf", "Beste {donorName}"},
    };
}

// Binds the baseline to one running server. The server's port and printed CA path replace the
// fixed 2525 and the empty caFile. The overrides are applied after that, so a test can still blank
// caFile or switch security. For example, {"perMinute": 1} keeps the server's port and CA.
MailSettings settingsFor(const SmtpServerProcess& server, const QJsonObject& overrides = {})
{
    QJsonObject json = settingsJson();
    json[QStringLiteral("port")] = server.port;
    json[QStringLiteral("caFile")] = server.ca;
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        json[it.key()] = it.value();
    return MailSettings::fromJson(json);
}

// Starts a server that makes its own certificate and requires the same user and password as
// settingsJson, so settingsFor(server) logs in. Any extra arguments go after these.
SmtpServerProcess startTlsServer(const QStringList& extra = {})
{
    return SmtpServerProcess(QStringList{QStringLiteral("--make-cert"), QStringLiteral("--user"), user,
                                         QStringLiteral("--password"), password} +
                             extra);
}

// The text of RFC 2047 encoded words, for checking what encodeText wrote.
QString decodeWords(const QByteArray& header)
{
    // Only UTF-8 B-encoded words match. Text written any other way is dropped, so comparing
    // against the original text fails for it.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    // The base64 pieces are joined as bytes before the UTF-8 conversion. A character split across
    // two words would therefore still decode here, which is why the per-word check is done
    // separately.
    QByteArray bytes;
    for (auto it = word.globalMatch(QString::fromLatin1(header)); it.hasNext();)
        bytes += QByteArray::fromBase64(it.next().captured(1).toLatin1());
    return QString::fromUtf8(bytes);
}

} // namespace

// The first group of slots needs no network and covers settings and composition. Each slot in the
// second group starts its own smtp_server.py and sends real mail over loopback.
class TstMail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsRules_data();
    void settingsRules();
    void settingsDefaults();
    void fillInIsOnePass();
    void headerTexts_data();
    void headerTexts();
    void longNonAsciiTextIsSplitIntoShortWords();
    void dateHeader();
    void languageChoice_data();
    void languageChoice();

    void testMessageOverStartTlsOnOneConnection();
    void attachmentArrivesByteForByte();
    void secureConnectionOrNothing_data();
    void secureConnectionOrNothing();
    void wrongPasswordAndRefusedRecipient();
    void newConnectionWhenTheServerClosesOne();
    void headerInjectionInAnAddressIsRefused();
    void cancelDuringThePauseStopsTheRun();
};

void TstMail::settingsRules_data()
{
    QTest::addColumn<QJsonObject>("overrides");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("starttls") << QJsonObject{} << QString();
    QTest::newRow("none on 127.0.0.1") << QJsonObject{{"security", "none"}} << QString();
    QTest::newRow("none on localhost") << QJsonObject{{"security", "none"}, {"host", "localhost"}} << QString();
    QTest::newRow("none on ::1") << QJsonObject{{"security", "none"}, {"host", "::1"}} << QString();
    QTest::newRow("none elsewhere") << QJsonObject{{"security", "none"}, {"host", "mail.example.org"}}
                                    << "only for a mail server on this machine";
    QTest::newRow("none on 10.0.0.1") << QJsonObject{{"security", "none"}, {"host", "10.0.0.1"}}
                                      << "only for a mail server on this machine";
    QTest::newRow("unknown security") << QJsonObject{{"security", "ssl"}} << "use \"starttls\", \"tls\" or \"none\"";
    QTest::newRow("path in host") << QJsonObject{{"host", "mail.example.org/x"}} << "is no host name";
    QTest::newRow("line break in host") << QJsonObject{{"host", "mail.example.org\r\nX"}} << "is no host name";
    QTest::newRow("no host") << QJsonObject{{"host", ""}} << "\"host\"";
    QTest::newRow("port too big") << QJsonObject{{"port", 70000}} << "whole number from 1 to 65535";
    // The JSON string "25" is refused even though the text is a valid port, so the port must be a
    // JSON number.
    QTest::newRow("port as text") << QJsonObject{{"port", "25"}} << "whole number from 1 to 65535";
    // Only the password is blanked and the user stays "office", so the pair is half set.
    QTest::newRow("user without password") << QJsonObject{{"password", ""}} << "give both or neither";
    QTest::newRow("bad sender") << QJsonObject{{"fromAddress", "office"}} << "not an e-mail address";
    QTest::newRow("bad reply-to") << QJsonObject{{"replyTo", "a b@example.org"}} << "not an e-mail address";
    // A JSON null is reported as a missing key.
    QTest::newRow("no sender") << QJsonObject{{"fromAddress", QJsonValue::Null}} << "lack \"fromAddress\"";
    QTest::newRow("misspelt placeholder")
        << QJsonObject{{"bodyAf", "Beste {donorname}"}} << "\"bodyAf\" holds the unknown placeholder {donorname}";
    QTest::newRow("half the Afrikaans") << QJsonObject{{"bodyAf", ""}} << "both the Afrikaans subject";
    // Blanking both Afrikaans texts is accepted, while blanking only the body (the row above) is
    // an error: the Afrikaans templates are all or nothing.
    QTest::newRow("no Afrikaans at all") << QJsonObject{{"bodyAf", ""}, {"subjectAf", ""}} << QString();
    // A body of a single space is expected to count as empty.
    QTest::newRow("no English body") << QJsonObject{{"bodyEn", " "}} << "\"bodyEn\"";
    QTest::newRow("missing CA bundle") << QJsonObject{{"caFile", "/no/such/bundle.pem"}} << "cannot be read";
    QTest::newRow("negative pace") << QJsonObject{{"perMinute", -1}} << "\"perMinute\"";
}

// Applies the row's overrides to the baseline. Then either construction succeeds and the row
// expects no error, or the MailError message must contain the row's fragment.
void TstMail::settingsRules()
{
    QFETCH(QJsonObject, overrides);
    QFETCH(QString, error);
    QJsonObject json = settingsJson();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        json[it.key()] = it.value();
    try {
        const MailSettings settings = MailSettings::fromJson(json);
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("accepted, expected: ") + error));
    } catch (const MailError& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        // Every error message is also checked for the configured password, which it must never
        // contain.
        QVERIFY2(!e.message().contains(password), qPrintable(e.message()));
    }
}

// With no port given, the default follows the security mode: 587 for starttls and 465 for tls.
// perMinute defaults to 0.
void TstMail::settingsDefaults()
{
    QJsonObject json = settingsJson();
    json.remove(QStringLiteral("port"));
    json.remove(QStringLiteral("perMinute"));
    QCOMPARE(MailSettings::fromJson(json).port, 587);
    QCOMPARE(MailSettings::fromJson(json).perMinute, 0);
    json[QStringLiteral("security")] = QStringLiteral("tls");
    QCOMPARE(MailSettings::fromJson(json).port, 465);
}

void TstMail::fillInIsOnePass()
{
    // Judging by the expected output, the order is donorName, organisation, taxYear,
    // receiptNumber. The donor name itself contains "{taxYear}".
    MailMessage::Values values{QStringLiteral("{taxYear} Smith"), QStringLiteral("Hope & Co"),
                               QStringLiteral("2025 / 2026"), QStringLiteral("42 / 2025 - 2026")};
    // The "{taxYear}" that came in through the donor name stays literal, so text that has been
    // filled in is not scanned again. The unknown {other} passes through unchanged.
    QCOMPARE(
        MailMessage::fillIn(QStringLiteral("{donorName}: {organisation}, {taxYear}, {receiptNumber} {other}"), values),
        QStringLiteral("{taxYear} Smith: Hope & Co, 2025 / 2026, 42 / 2025 - 2026 {other}"));
    // A placeholder that appears twice is replaced at each place.
    QCOMPARE(MailMessage::fillIn(QStringLiteral("{donorName}{donorName}"), values),
             QStringLiteral("{taxYear} Smith{taxYear} Smith"));
}

void TstMail::headerTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("mailbox");
    QTest::newRow("plain") << QStringLiteral("Hope Trust") << QByteArray("\"Hope Trust\" <a@example.org>");
    QTest::newRow("quotes and backslash")
        << QStringLiteral("Smith \"Bob\" \\ Co") << QByteArray("\"Smith \\\"Bob\\\" \\\\ Co\" <a@example.org>");
    QTest::newRow("line break cannot start a header")
        << QStringLiteral("Smith\r\nBcc: x@example.org") << QByteArray("\"Smith Bcc: x@example.org\" <a@example.org>");
    // A name made only of whitespace gives the bare angle-bracket address.
    QTest::newRow("no name") << QStringLiteral("  ") << QByteArray("<a@example.org>");
    // A non-ASCII name becomes an encoded word with no surrounding quotes.
    QTest::newRow("umlaut") << QStringLiteral("Mr J.P. Müller")
                            << QByteArray("=?UTF-8?B?TXIgSi5QLiBNw7xsbGVy?= <a@example.org>");
}

void TstMail::headerTexts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, mailbox);
    QCOMPARE(MailMessage::mailbox(name, QStringLiteral("a@example.org")), mailbox);
}

void TstMail::longNonAsciiTextIsSplitIntoShortWords()
{
    // Afrikaans with non-ASCII letters and a character outside the basic plane (a surrogate pair).
    const QString text = QStringLiteral("Baie dankie vir u skenking aan ons organisasie — ons waardeer dit "
                                        "opreg, mnr. Müller, ê ë ï ô û \U0001F600 en tot siens");
    const QByteArray header = MailMessage::encodeText(text);
    // Encoded words are expected on separate lines. More than two lines shows that the text was
    // split.
    const QList<QByteArray> lines = header.split('\n');
    QVERIFY(lines.size() > 2);
    for (const QByteArray& line : lines) {
        const QByteArray word = line.trimmed();
        // 75 characters is the RFC 2047 limit for one encoded word.
        QVERIFY2(word.size() <= 75, word.constData());
        QVERIFY(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        // Each word decodes on its own: no character is cut in two.
        QVERIFY(!decodeWords(word).contains(QChar::ReplacementCharacter));
    }
    // All the words joined decode to the full text, so nothing is lost at the splits.
    QCOMPARE(decodeWords(header), text);
    // The finished header must be pure ASCII.
    for (const char c : header)
        QVERIFY(uchar(c) < 0x80);
}

void TstMail::dateHeader()
{
    // The date is written in the value's own offset, not in UTC. An offset of 7200 seconds gives
    // +0200, and the day of the month has no leading zero.
    QCOMPARE(MailMessage::dateHeader(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), QTimeZone(7200))),
             QByteArray("Tue, 3 Feb 2026 04:05:06 +0200"));
    // -12600 seconds is minus three and a half hours, written -0330.
    QCOMPARE(MailMessage::dateHeader(QDateTime(QDate(2025, 12, 28), QTime(23, 0, 0), QTimeZone(-12600))),
             QByteArray("Sun, 28 Dec 2025 23:00:00 -0330"));
}

void TstMail::languageChoice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("withAfrikaansTexts");
    QTest::addColumn<QString>("subject");
    QTest::newRow("afrikaans") << "afrikaans" << true << "Sertifikaat 2025 / 2026";
    QTest::newRow("english") << "english" << true << "Certificate 2025 / 2026";
    // An unknown language such as "zulu", or an empty one, falls back to English.
    QTest::newRow("zulu gets English") << "zulu" << true << "Certificate 2025 / 2026";
    QTest::newRow("no language") << "" << true << "Certificate 2025 / 2026";
    // Asking for Afrikaans when no Afrikaans texts are set also gives English.
    QTest::newRow("afrikaans, no Afrikaans texts") << "afrikaans" << false << "Certificate 2025 / 2026";
}

void TstMail::languageChoice()
{
    QFETCH(QString, language);
    QFETCH(bool, withAfrikaansTexts);
    QFETCH(QString, subject);
    QJsonObject json = settingsJson();
    if (!withAfrikaansTexts) {
        json[QStringLiteral("subjectAf")] = QString();
        json[QStringLiteral("bodyAf")] = QString();
    }
    const MailMessage m =
        MailMessage::compose(MailSettings::fromJson(json), QStringLiteral("J Smith"), QStringLiteral("j@example.org"),
                             language, {QStringLiteral("J Smith"), {}, QStringLiteral("2025 / 2026"), {}}, {});
    QVERIFY(m.headers.contains("Subject: " + subject.toUtf8()));
    // The body must follow the same language as the subject, so the expected greeting is chosen
    // from the subject's prefix.
    QCOMPARE(m.body, (subject.startsWith(QLatin1String("Sert")) ? QStringLiteral("Beste ") : QStringLiteral("Dear ")) +
                         QStringLiteral("J Smith"));
}

void TstMail::testMessageOverStartTlsOnOneConnection()
{
    SmtpServerProcess server = startTlsServer();
    const MailSettings settings = settingsFor(server);
    MailSender sender(settings);
    // Three messages go through one sender object.
    for (int i = 0; i < 3; ++i) {
        const MailSender::Outcome outcome = sender.send(MailMessage::testMessage(settings));
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        // arg(i + 1, 4, 10, '0') pads to four digits, so the replies end Q0001, Q0002 and Q0003.
        QCOMPARE(outcome.reply, QStringLiteral("250 2.0.0 Ok: queued as Q%1").arg(i + 1, 4, 10, QLatin1Char('0')));
    }
    // A count of 1 shows that the sender kept its connection open between the messages.
    QCOMPARE(sender.connectionCount(), 1L);
    const QStringList files = server.messageFiles();
    QCOMPARE(files.size(), 3);
    for (const QString& file : files) {
        const QJsonObject envelope = SmtpServerProcess::envelope(file);
        QCOMPARE(envelope[QStringLiteral("connection")].toInt(), 1);
        QVERIFY(envelope[QStringLiteral("authenticated")].toBool());
        // The test message goes to the sender's own fromAddress.
        QCOMPARE(envelope[QStringLiteral("rcptTos")].toArray().first().toString(), settings.fromAddress);
    }
    const QJsonObject message = SmtpServerProcess::read(files.first());
    QCOMPARE(message[QStringLiteral("subject")].toString(),
             QStringLiteral("Test message from the Donor Management System"));
    QCOMPARE(message[QStringLiteral("to")].toString(), QStringLiteral("Hope Trust <office@hope.example>"));
    QVERIFY(message[QStringLiteral("body")].toString().contains(QStringLiteral("mail settings")));
    QVERIFY(message[QStringLiteral("attachments")].toArray().isEmpty());
}

void TstMail::attachmentArrivesByteForByte()
{
    SmtpServerProcess server = startTlsServer();
    const MailSettings settings = settingsFor(server);
    QTemporaryDir dir;
    // Every byte value, CR and LF and lines starting with a dot included.
    QByteArray bytes;
    // 7 is odd, so (i * 7) % 256 passes through all 256 byte values in each run of 256. 70000
    // bytes repeat that many times.
    for (int i = 0; i < 70000; ++i)
        bytes += char((i * 7) % 256);
    // The tail adds CRLF-dot lines, a double dot and a bare LF, so dot handling and line endings
    // are exercised at the end of the data.
    bytes += "\r\n.\r\n..\n.";
    // The file name has spaces and a ü, which tests how the attachment name is encoded.
    const QString path = dir.path() + QStringLiteral("/18A-7-Mr J.P. Müller-2025-2026.pdf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    MailSender sender(settings);
    const MailMessage message = MailMessage::compose(settings, QStringLiteral("Mr J.P. Müller"),
                                                     QStringLiteral("mueller@example.org"), QStringLiteral("afrikaans"),
                                                     {QStringLiteral("Mr J.P. Müller"), QStringLiteral("Hoop Trust"),
                                                      QStringLiteral("2025 / 2026"), QStringLiteral("7 / 2025 - 2026")},
                                                     path);
    const MailSender::Outcome outcome = sender.send(message);
    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    const QStringList files = server.messageFiles();
    QCOMPARE(files.size(), 1);
    const QJsonObject received = SmtpServerProcess::read(files.first());
    // The Afrikaans body arrives with a trailing newline.
    QCOMPARE(received[QStringLiteral("body")].toString(), QStringLiteral("Beste Mr J.P. Müller\n"));
    const QJsonArray attachments = received[QStringLiteral("attachments")].toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0][QStringLiteral("name")].toString(), QStringLiteral("18A-7-Mr J.P. Müller-2025-2026.pdf"));
    QCOMPARE(attachments[0][QStringLiteral("type")].toString(), QStringLiteral("application/pdf"));
    // Matching SHA-256 digests show the attachment arrived byte for byte.
    QCOMPARE(attachments[0][QStringLiteral("sha256")].toString().toLatin1(),
             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QCOMPARE(received[QStringLiteral("messageId")].toString(), message.messageId);
}

void TstMail::secureConnectionOrNothing_data()
{
    QTest::addColumn<QStringList>("serverArguments");
    QTest::addColumn<QJsonObject>("overrides");
    QTest::addColumn<QString>("error"); // empty: sent
    // Started without --make-cert, the server has no certificate and does not offer STARTTLS.
    QTest::newRow("no STARTTLS offered") << QStringList{} << QJsonObject{{"caFile", ""}} << "does not offer STARTTLS";
    // The server has a certificate, but caFile is blank, so the certificate is not trusted and the
    // error points at the caFile setting.
    QTest::newRow("certificate not trusted")
        << QStringList{QStringLiteral("--make-cert")} << QJsonObject{{"caFile", ""}} << "\"caFile\"";
    QTest::newRow("TLS from the start") << QStringList{QStringLiteral("--implicit-tls")}
                                        << QJsonObject{{"security", "tls"}} << QString();
    // STARTTLS against a server that expects TLS from the first byte gets no plain greeting, so
    // the wait runs out. The 3-second timeout keeps that short.
    QTest::newRow("starttls to a TLS port")
        << QStringList{QStringLiteral("--implicit-tls")} << QJsonObject{} << "stopped answering";
}

void TstMail::secureConnectionOrNothing()
{
    QFETCH(QStringList, serverArguments);
    QFETCH(QJsonObject, overrides);
    QFETCH(QString, error);
    SmtpServerProcess server(serverArguments);
    QJsonObject all = overrides;
    // A short timeout bounds the rows that wait for an answer.
    all[QStringLiteral("timeoutSeconds")] = 3;
    if (server.ca.isEmpty())
        all[QStringLiteral("caFile")] = QString();
    const MailSettings settings = settingsFor(server, all);
    MailSender sender(settings);
    const MailSender::Outcome outcome = sender.send(MailMessage::testMessage(settings));
    if (error.isEmpty()) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QCOMPARE(server.messageFiles().size(), 1);
        return;
    }
    // Every failing row must be serverDown, must stop the run and must leave no stored message.
    QCOMPARE(outcome.kind, MailSender::Outcome::Kind::serverDown);
    QVERIFY(outcome.stopsRun());
    QVERIFY2(outcome.message.contains(error), qPrintable(outcome.message));
    QVERIFY(server.messageFiles().isEmpty());
}

void TstMail::wrongPasswordAndRefusedRecipient()
{
    // --refuse makes the server reject that one recipient.
    SmtpServerProcess server = startTlsServer({QStringLiteral("--refuse"), QStringLiteral("gone@example.org")});
    {
        // The wrong-password sender lives in its own scope, so it is gone before the second sender
        // starts.
        const MailSettings settings = settingsFor(server, {{"password", "Wrong-Pa55"}});
        MailSender sender(settings);
        const MailSender::Outcome outcome = sender.send(MailMessage::testMessage(settings));
        QCOMPARE(outcome.kind, MailSender::Outcome::Kind::loginFailed);
        QVERIFY(outcome.stopsRun());
        // 535 is the reply code for the refused login. The message must not repeat the wrong
        // password.
        QCOMPARE(outcome.responseCode, 535L);
        QVERIFY2(outcome.message.contains(QStringLiteral("user name or password")), qPrintable(outcome.message));
        QVERIFY(!outcome.message.contains(QStringLiteral("Wrong-Pa55")));
    }
    const MailSettings settings = settingsFor(server);
    MailSender sender(settings);
    MailMessage message = MailMessage::compose(settings, QStringLiteral("Gone"), QStringLiteral("gone@example.org"),
                                               QStringLiteral("english"), {}, {});
    MailSender::Outcome outcome = sender.send(message);
    // A refused recipient fails only that message, not the run. The server's reply is carried into
    // the message.
    QCOMPARE(outcome.kind, MailSender::Outcome::Kind::messageFailed);
    QVERIFY(!outcome.stopsRun());
    QCOMPARE(outcome.responseCode, 550L);
    QVERIFY2(outcome.reply.startsWith(QStringLiteral("550 5.1.1 <gone@example.org>: Recipient address rejected")),
             qPrintable(outcome.reply));
    QVERIFY(outcome.message.contains(outcome.reply));
    // The next message goes through after a refusal.
    outcome = sender.send(MailMessage::testMessage(settings));
    QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    // Only the test message reaches the server.
    QCOMPARE(server.messageFiles().size(), 1);
}

void TstMail::newConnectionWhenTheServerClosesOne()
{
    // The server takes two messages per connection, then answers 421 and hangs up.
    SmtpServerProcess server = startTlsServer({QStringLiteral("--per-connection"), QStringLiteral("2")});
    const MailSettings settings = settingsFor(server);
    MailSender sender(settings);
    for (int i = 0; i < 5; ++i) {
        const MailSender::Outcome outcome = sender.send(MailMessage::testMessage(settings));
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
    }
    // Five messages at two per connection use connections 1 and 1, 2 and 2, then 3: three in all.
    QCOMPARE(sender.connectionCount(), 3L);
    QList<int> connections;
    for (const QString& file : server.messageFiles())
        connections << SmtpServerProcess::envelope(file)[QStringLiteral("connection")].toInt();
    // messageFiles are sorted by name. Exactly five entries in this order show that no message was
    // sent twice after a 421.
    QCOMPARE(connections, (QList<int>{1, 1, 2, 2, 3})); // each message once
}

void TstMail::headerInjectionInAnAddressIsRefused()
{
    SmtpServerProcess server = startTlsServer();
    const MailSettings settings = settingsFor(server);
    MailSender sender(settings);
    // The first two addresses try to add an SMTP command or a Bcc header through CR or LF. The
    // third has no at sign.
    for (const QString& address : {QStringLiteral("a@example.org>\r\nRCPT TO:<b@example.org"),
                                   QStringLiteral("a@example.org\nBcc: b@example.org"), QStringLiteral("no-at-sign")}) {
        const MailMessage message =
            MailMessage::compose(settings, QStringLiteral("X"), address, QStringLiteral("english"), {}, {});
        const MailSender::Outcome outcome = sender.send(message);
        QCOMPARE(outcome.kind, MailSender::Outcome::Kind::messageFailed);
        QVERIFY2(outcome.message.contains(QStringLiteral("is not an e-mail address")), qPrintable(outcome.message));
    }
    // None of the three messages reached the server.
    QVERIFY(server.messageFiles().isEmpty());
}

void TstMail::cancelDuringThePauseStopsTheRun()
{
    SmtpServerProcess server = startTlsServer();
    QTemporaryDir folder;
    const QString certificate = folder.path() + QStringLiteral("/18A-1-Mr J.P. Smith-2025-2026.pdf");
    QFile file(certificate);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file only has to exist so it can be attached.
    file.write("%PDF-1.4 stand-in");
    file.close();
    QList<CertificateMailRun::Item> items;
    for (int n = 1; n <= 4; ++n) {
        KVDonor d = test_support::fullDonor(17, n);
        // Donor 2 has no address and is counted as noAddress, not sent.
        d.donorEmailAddress = n == 2 ? QString() : QStringLiteral("donor%1@example.org").arg(n);
        // Each item holds the donor, the certificate path and the receipt number text.
        items.append({d, certificate, QStringLiteral("%1 / 2025 - 2026").arg(n)});
    }
    // One message a minute: the run would wait a minute before the second message.
    CertificateMailRun run(settingsFor(server, {{"perMinute", 1}}), KVClient{}, items, 2025, folder.path(), false);
    QList<int> progress;
    // Progress reports 0 at the start, 1 after donor 1 is sent and 2 after donor 2 is skipped.
    // Cancelling at 2 happens while the run waits out the minute before donor 3.
    QObject::connect(&run, &CertificateMailRun::progress, [&](int done, int total) {
        QCOMPARE(total, 4);
        progress << done;
        if (done == 2)
            run.cancel();
    });
    // The 30-second limit is shorter than the minute pause, so the run passes only if cancel cuts
    // the pause short.
    const CertificateMailRun::Result result = test_support::await(run.run(), 30000);
    QVERIFY(result.cancelled);
    QCOMPARE(result.sent, 1);
    QCOMPARE(result.noAddress, 1);
    QCOMPARE(result.notDone, 2);
    QCOMPARE(result.rows[0].status, CertificateMailRun::Status::sent);
    QCOMPARE(result.rows[1].status, CertificateMailRun::Status::noAddress);
    QCOMPARE(result.rows[2].status, CertificateMailRun::Status::notDone);
    QCOMPARE(progress, (QList<int>{0, 1, 2}));
    QCOMPARE(server.messageFiles().size(), 1);
    // The log in the run's folder holds only donor 1, recorded under tax year 2025.
    SentMailLog log(folder.path());
    log.load();
    QCOMPARE(log.entries().size(), 1);
    QCOMPARE(log.entries().first().donorNumber, 1);
    QVERIFY(log.contains(1, 2025));
    // The log is also keyed by tax year, so 2024 is not found.
    QVERIFY(!log.contains(1, 2024));
}

QTEST_GUILESS_MAIN(TstMail)
#include "test_mail.moc"
