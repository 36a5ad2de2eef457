/*
 * Reads the mail settings from a JSON file and rejects bad values before any mail is sent.
 * fromFile parses the file and calls fromJson, which runs read to turn each key into a typed field
 * (with defaults for optional keys) and then check to validate the values together. Every problem
 * is raised as a MailError whose text says what to change, with the file path in front when a file
 * was read. read enforces only types and number ranges. check enforces meaning: the host, the
 * port, security none only on loopback, the addresses, the paired fields, the CA file and the
 * placeholders in the texts.
 */
#include "mail/mail_settings.h"

#include "mail/mail_error.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

// A missing key and a null key are treated alike: an error when the key is required, else an empty
// string. Any other non-string, such as the number 587 for "host", is an error and is not
// converted.
QString text(const QJsonObject& object, const char* key, bool required)
{
    const QString name = QString::fromLatin1(key);
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            throw MailError(QStringLiteral("The mail settings lack \"%1\": add it.").arg(name));
        return {};
    }
    if (!value.isString())
        throw MailError(QStringLiteral("The mail setting \"%1\" must be text in quotes.").arg(name));
    return value.toString();
}

// A missing or null key returns the fallback without any range check, so port can use 0 for "not
// given". Otherwise the value must be a JSON number with no fraction inside lowest..highest: 587
// passes, while 587.5 and "587" fail.
int number(const QJsonObject& object, const char* key, int fallback, int lowest, int highest)
{
    const QString name = QString::fromLatin1(key);
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return fallback;
    const double d = value.toDouble(-1);
    if (!value.isDouble() || d != double(qint64(d)) || d < lowest || d > highest)
        throw MailError(QStringLiteral("The mail setting \"%1\" must be a whole number from %2 to %3.")
                            .arg(name)
                            .arg(lowest)
                            .arg(highest));
    return int(d);
}

// Accepts dot-separated labels of letters, digits and hyphens: the first label starts with a
// letter or digit and has at most 63 characters, each later label has 1 to 63, a final dot is
// allowed, and the total is at most 253. "smtp.example.org." passes; "smtp..org" and "-smtp" fail.
bool isHostName(const QString& host)
{
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9-]{1,63})*\\.?$"));
    return host.size() <= 253 && name.match(host).hasMatch();
}

} // namespace

// The only names check accepts between braces in the four texts.
const QStringList& MailSettings::placeholders()
{
    static const QStringList names = {QStringLiteral("donorName"), QStringLiteral("organisation"),
                                      QStringLiteral("taxYear"), QStringLiteral("receiptNumber")};
    return names;
}

// The reverse of the spellings read accepts. none, and any value outside the enum, fall through to
// "none".
QString MailSettings::securityName(Security security)
{
    switch (security) {
    case Security::starttls:
        return QStringLiteral("starttls");
    case Security::tls:
        return QStringLiteral("tls");
    case Security::none:
        break;
    }
    return QStringLiteral("none");
}

bool MailSettings::isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool MailSettings::isPlainAddress(const QString& address)
{
    static const QRegularExpression plain(
        QStringLiteral("^[^@\\s<>\"(),;:\\\\\\x00-\\x1f\\x7f]+@[^@\\s<>\"(),;:\\\\\\x00-\\x1f\\x7f]+$"));
    return address.size() <= 254 && plain.match(address).hasMatch();
}

// read throws at the first wrong type, so check runs only when every key could be read.
MailSettings MailSettings::fromJson(const QJsonObject& object)
{
    MailSettings s = read(object);
    s.check();
    return s;
}

MailSettings MailSettings::read(const QJsonObject& object)
{
    MailSettings s;
    s.host = text(object, "host", true).trimmed();
    s.port = number(object, "port", 0, 1, 65535);
    const QString security = text(object, "security", true);
    if (security == QLatin1String("starttls"))
        s.security = Security::starttls;
    else if (security == QLatin1String("tls"))
        s.security = Security::tls;
    else if (security == QLatin1String("none"))
        s.security = Security::none;
    else
        throw MailError(
            QStringLiteral("The mail setting \"security\" is \"%1\": use \"starttls\", \"tls\" or \"none\".")
                .arg(security));
    // Port 0 means the key was absent. Once security is known it becomes 465 for tls and 587
    // otherwise; for example, starttls with no port gives 587.
    if (s.port == 0)
        s.port = s.security == Security::tls ? 465 : 587;
    // Host and addresses are trimmed, but user, password, caFile and the texts are kept as
    // written, so spaces in a password count.
    s.user = text(object, "user", false);
    s.password = text(object, "password", false);
    s.fromName = text(object, "fromName", false).trimmed();
    s.fromAddress = text(object, "fromAddress", true).trimmed();
    s.replyTo = text(object, "replyTo", false).trimmed();
    s.caFile = text(object, "caFile", false);
    // perMinute defaults to 0; the timeout defaults to 60 seconds and may be from 1 to 3600.
    s.perMinute = number(object, "perMinute", 0, 0, 100000);
    s.timeoutSeconds = number(object, "timeoutSeconds", 60, 1, 3600);
    s.subjectEn = text(object, "subjectEn", true);
    s.bodyEn = text(object, "bodyEn", true);
    s.subjectAf = text(object, "subjectAf", false);
    s.bodyAf = text(object, "bodyAf", false);
    return s;
}

MailSettings MailSettings::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("The mail settings %1 cannot be read: %2").arg(path, file.errorString()));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MailError(QStringLiteral("The mail settings %1 must hold one JSON object (%2 at offset %3).")
                            .arg(path, error.error != QJsonParseError::NoError ? error.errorString()
                                                                               : QStringLiteral("not an object"))
                            .arg(error.offset));
    MailSettings settings;
    // Errors from read or check are thrown again with the file path in front, so the user sees
    // which file to edit.
    try {
        settings = fromJson(document.object());
    } catch (const MailError& e) {
        throw MailError(path + QStringLiteral(": ") + e.message());
    }
    // As with ~/.pgpass: a password in a file others can read is refused, not used.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Applies only after the settings were read and only when a password is given; read permission
    // for the group or for others is enough to refuse. Example: mode 644 with a password fails,
    // 600 passes, and 644 without a password passes.
    if (!settings.password.isEmpty() && (QFileInfo(path).permissions() & others))
        throw MailError(QStringLiteral("The mail settings %1 hold a password and can be read by other users: make the "
                                       "file readable by its owner only (chmod 600 \"%1\").")
                            .arg(path));
    return settings;
}

void MailSettings::check() const
{
    if (host.isEmpty())
        throw MailError(QStringLiteral("The mail settings need the mail server's name in \"host\"."));
    const bool ipv6 = !QHostAddress(host).isNull() && host.contains(QLatin1Char(':'));
    if (!ipv6 && !isHostName(host))
        throw MailError(QStringLiteral("The mail server \"%1\" is no host name or address: give a name such as "
                                       "smtp.example.org.")
                            .arg(host));
    if (port < 1 || port > 65535)
        throw MailError(QStringLiteral("The mail server's port must be from 1 to 65535."));
    // Plain text would carry the password and the donors' details across the network.
    if (security == Security::none && !isLoopback(host))
        throw MailError(QStringLiteral("Security \"none\" is allowed only for a mail server on this machine "
                                       "(localhost); use \"starttls\" or \"tls\" for %1.")
                            .arg(host));
    if (!isPlainAddress(fromAddress))
        throw MailError(
            QStringLiteral("The sender's address \"%1\" is not an e-mail address such as office@example.org.")
                .arg(fromAddress));
    if (!replyTo.isEmpty() && !isPlainAddress(replyTo))
        throw MailError(
            QStringLiteral("The reply-to address \"%1\" is not an e-mail address such as office@example.org.")
                .arg(replyTo));
    // Example: a user without a password gives "give a user without a password".
    if (password.isEmpty() != user.isEmpty())
        throw MailError(QStringLiteral("The mail settings give a %1 without a %2: give both or neither.")
                            .arg(user.isEmpty() ? QStringLiteral("password") : QStringLiteral("user"),
                                 user.isEmpty() ? QStringLiteral("user") : QStringLiteral("password")));
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        throw MailError(QStringLiteral("The CA bundle \"%1\" cannot be read: give the path of a PEM file, or leave "
                                       "\"caFile\" empty to use the system's.")
                            .arg(caFile));
    if (perMinute < 0)
        throw MailError(QStringLiteral("\"perMinute\" cannot be negative: 0 sends without pausing."));
    if (subjectEn.trimmed().isEmpty() || bodyEn.trimmed().isEmpty())
        throw MailError(QStringLiteral("The English subject and message text (\"subjectEn\", \"bodyEn\") are needed."));
    // Blank texts count as absent, so with neither text given every donor gets the English texts.
    if (subjectAf.trimmed().isEmpty() != bodyAf.trimmed().isEmpty())
        throw MailError(QStringLiteral("Give both the Afrikaans subject and message text (\"subjectAf\", \"bodyAf\"), "
                                       "or neither to send English to everyone."));
    // Each brace pair with no brace inside counts as one placeholder. An empty "{}" or a misspelt
    // name fails, and the error names the text it was found in. Example: bodyEn "Dear {donor}"
    // fails with "bodyEn" and {donor}.
    static const QRegularExpression placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    const std::pair<const char*, const QString*> texts[] = {
        {"subjectEn", &subjectEn}, {"bodyEn", &bodyEn}, {"subjectAf", &subjectAf}, {"bodyAf", &bodyAf}};
    for (const auto& [name, value] : texts) {
        for (auto it = placeholder.globalMatch(*value); it.hasNext();) {
            const QString found = it.next().captured(1);
            if (!placeholders().contains(found))
                throw MailError(QStringLiteral("\"%1\" holds the unknown placeholder {%2}: use {donorName}, "
                                               "{organisation}, {taxYear} or {receiptNumber}.")
                                    .arg(QString::fromLatin1(name), found));
        }
    }
}
