/*
 * Talks to the service's mail endpoints: reading and storing the organisation's mail settings,
 * recording each sent message, listing the donors whose yearly certificate went out, and marking
 * an e-mailed receipt as issued. Every call posts form fields through one NVNetwork, awaits the
 * reply text and decodes it within RequestLog::decoded or checks it with RequestLog::confirmed.
 * Decoding problems, including invalid settings, surface as KVDecodeError, while incomplete
 * settings for sending surface as MailError in words for the user.
 */
#include "mail/mail_backend.h"

#include "constants_network.h"
#include "core/nv_json.h"
#include "core/nv_network.h"
#include "core/request_log.h"
#include "decode_error.h"
#include "mail/mail_error.h"
#include "nv_helper.h"

#include <QJsonArray>
#include <QJsonObject>

// The fields are never a braced list inside co_await: that trips g++ 12.

namespace {

QJsonValue decodeReply(const QString& path, const QString& reply)
{
    // Decoding runs inside RequestLog::decoded under the request's path, as every decoding step in
    // this file does.
    return RequestLog::decoded(path, [&] { return NVJson::decode(reply); });
}

QJsonObject objectOf(const QString& path, const QString& reply)
{
    const QJsonValue value = decodeReply(path, reply);
    return RequestLog::decoded(path, [&] {
        // Any valid JSON that is not an object, such as an array or a bare string, is rejected.
        if (!value.isObject())
            throw KVDecodeError("the mail settings are not a JSON object");
        return value.toObject();
    });
}

MailSettings readSettings(const QString& path, const QJsonObject& object)
{
    return RequestLog::decoded(path, [&] {
        try {
            return MailSettings::read(object);
        } catch (const MailError& e) {
            // Turns a settings-validation MailError into a decode error, so a bad stored record is
            // reported like any other malformed reply.
            throw KVDecodeError(e.message().toStdString());
        }
    });
}

} // namespace

MailBackend::MailBackend(QObject* parent) : MailBackend(ConstantsNetwork::instance().apiWithVersion(), parent) {}

MailBackend::MailBackend(const QString& baseAddress, QObject* parent)
    : QObject(parent), _network(new NVNetwork(baseAddress, this))
{
}

QString MailBackend::caFile()
{
    // Read from this computer's environment on each call; an unset variable gives an empty string.
    return qEnvironmentVariable("DMS_MAIL_CA_FILE");
}

QCoro::Task<MailBackend::Stored> MailBackend::getSettings(QString clientIdHash)
{
    const QString path = QStringLiteral("mail/get_settings.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString reply = co_await _network->fetchData(path, fields);
    const QJsonObject object = objectOf(path, reply);
    Stored stored;
    stored.settings = readSettings(path, object);
    // A missing or non-boolean "passwordSet" reads as false.
    stored.passwordSet = object.value(QLatin1String("passwordSet")).toBool();
    co_return stored;
}

QCoro::Task<> MailBackend::updateSettings(QString clientIdHash, MailSettings s)
{
    const QString path = QStringLiteral("mail/update_settings.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("host"), s.host},
                          {QStringLiteral("port"), QString::number(s.port)},
                          {QStringLiteral("security"), MailSettings::securityName(s.security)},
                          {QStringLiteral("user"), s.user},
                          {QStringLiteral("password"), s.password},
                          {QStringLiteral("fromName"), s.fromName},
                          {QStringLiteral("fromAddress"), s.fromAddress},
                          {QStringLiteral("replyTo"), s.replyTo},
                          {QStringLiteral("perMinute"), QString::number(s.perMinute)},
                          {QStringLiteral("subjectEn"), s.subjectEn},
                          {QStringLiteral("bodyEn"), s.bodyEn},
                          {QStringLiteral("subjectAf"), s.subjectAf},
                          {QStringLiteral("bodyAf"), s.bodyAf}};
    const QString reply = co_await _network->fetchData(path, fields);
    // A reply that is not a confirmation throws even though the request itself succeeded.
    if (!RequestLog::confirmed(path, reply))
        throw KVDecodeError("the mail settings were not confirmed");
}

QCoro::Task<MailSettings> MailBackend::getSendSettings(QString clientIdHash)
{
    const QString path = QStringLiteral("mail/get_send_settings.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash}};
    const QString reply = co_await _network->fetchData(path, fields);
    MailSettings settings = readSettings(path, objectOf(path, reply));
    // Filled in locally after reading, so the service's reply never decides which CA file is used.
    settings.caFile = caFile();
    // An empty host is treated as settings never saved and is checked before check(), so the user
    // gets the "not set up" message rather than a field error.
    if (settings.host.isEmpty())
        throw MailError(QStringLiteral("Mail is not set up yet: fill in Mail settings in the menu first."));
    try {
        settings.check();
    } catch (const MailError& e) {
        // Keeps check()'s own wording and appends where to correct it.
        throw MailError(e.message() + QStringLiteral(" Correct it in Mail settings."));
    }
    co_return settings;
}

QCoro::Task<> MailBackend::recordSent(QString clientIdHash, SentEntry entry)
{
    const QString path = QStringLiteral("mail/record_sent.php");
    NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                    {QStringLiteral("donorId"), QString::number(entry.donorId)},
                    {QStringLiteral("document"), entry.document},
                    {QStringLiteral("address"), entry.address},
                    {QStringLiteral("sentAt"), NVHelper::dateTimeToMySQLDateTime(entry.sentAt)},
                    {QStringLiteral("reply"), entry.reply.simplified()},
                    {QStringLiteral("messageId"), entry.messageId}};
    // The optional fields are sent only when set, so the service receives no receiptId or taxYear
    // key for a value that is absent.
    if (entry.receiptId)
        fields.append({QStringLiteral("receiptId"), QString::number(*entry.receiptId)});
    if (entry.taxYear)
        fields.append({QStringLiteral("taxYear"), QString::number(*entry.taxYear)});
    const QString reply = co_await _network->fetchData(path, fields);
    if (!RequestLog::confirmed(path, reply))
        throw KVDecodeError("the sent mail was not confirmed");
}

QCoro::Task<QSet<qint64>> MailBackend::certificatesSent(QString clientIdHash, int taxYear)
{
    const QString path = QStringLiteral("mail/get_sent.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("taxYear"), QString::number(taxYear)}};
    const QString reply = co_await _network->fetchData(path, fields);
    const QJsonValue value = decodeReply(path, reply);
    co_return RequestLog::decoded(path, [&] {
        if (!value.isArray())
            throw KVDecodeError("the record of sent mail is not a JSON array");
        QSet<qint64> donors;
        for (const QJsonValue entry : value.toArray()) {
            const QJsonObject object = entry.toObject();
            // A certificate of one receipt, sent from the receipts table, is not the year's.
            if (object.value(QLatin1String("document")).toString() == QLatin1String("certificate") &&
                object.value(QLatin1String("receiptId")).isNull())
                donors.insert(object.value(QLatin1String("donorId")).toInteger());
        }
        return donors;
    });
}

QCoro::Task<> MailBackend::markIssued(QString clientIdHash, qint64 receiptId)
{
    const QString path = QStringLiteral("receipts/record_issue.php");
    const NVFields fields{{QStringLiteral("clientIdHash"), clientIdHash},
                          {QStringLiteral("receiptIds"), QString::number(receiptId)},
                          {QStringLiteral("document"), QStringLiteral("email")}};
    try {
        const QString reply = co_await _network->fetchData(path, fields);
        RequestLog::confirmed(path, reply);
    } catch (const NVNetworkException& e) {
        // Only a 404 is swallowed; every other network failure still propagates to the caller.
        if (e.statusCode() != 404)
            throw;
    }
}
