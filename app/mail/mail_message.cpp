/*
 * Builds the header lines and text of an outgoing mail: one for a donor's certificate or receipt,
 * and one test message to the sender's own address. compose picks English or Afrikaans texts,
 * fills in the placeholders and produces each header through helpers. oneLine strips control
 * characters so no value can start a new header, and plain printable ASCII is used as it is. Any
 * other text becomes RFC 2047 encoded words or an RFC 2231 file name. The Message-ID is generated
 * here and kept on the message, so the caller can store it with the sent-mail record.
 */
#include "mail/mail_message.h"

#include "donor_names.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

// Control characters in a header would end it and start another: each becomes a blank.
QString oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        // Covers CR, LF, tab and DEL. For example, "A\r\nB" becomes "A  B", and simplified() then
        // gives "A B".
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return line.simplified();
}

bool isPrintableAscii(const QString& text)
{
    for (const QChar c : text) {
        // Tab counts as not printable here, although oneLine has already turned any tab into a
        // blank.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray quoted(const QString& ascii)
{
    QByteArray out = "\"";
    // Called only on text that passed isPrintableAscii, so toLatin1 loses nothing.
    for (const char c : ascii.toLatin1()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

QString domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // Uses the part after the last '@'. An address with no '@' falls back to this computer's host
    // name.
    return at < 0 ? QSysInfo::machineHostName() : address.mid(at + 1);
}

} // namespace

bool MailMessage::afrikaansFor(const MailSettings& settings, const QString& donorLanguage)
{
    // Afrikaans is chosen only when the donor asks for it and both Afrikaans texts are non-blank;
    // otherwise the English texts are used.
    return donorLanguage == QLatin1String("afrikaans") && !settings.subjectAf.trimmed().isEmpty() &&
           !settings.bodyAf.trimmed().isEmpty();
}

QString MailMessage::fillIn(const QString& text, const Values& values)
{
    // Only these four names are replaced. Any other text in braces, such as "{x}", is copied
    // unchanged.
    static const QRegularExpression placeholder(QStringLiteral("\\{(donorName|organisation|taxYear|receiptNumber)\\}"));
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // Copies the text between the previous match and this one, then appends the value for the
        // placeholder.
        out += QStringView(text).mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        if (name == QLatin1String("donorName"))
            out += values.donorName;
        else if (name == QLatin1String("organisation"))
            out += values.organisation;
        else if (name == QLatin1String("taxYear"))
            out += values.taxYear;
        else
            out += values.receiptNumber;
        from = match.capturedEnd();
    }
    // Appends the tail after the last match, which is the whole text when nothing matched.
    out += QStringView(text).mid(from);
    return out;
}

QByteArray MailMessage::encodeText(const QString& text)
{
    const QString line = oneLine(text);
    if (isPrintableAscii(line))
        return line.toLatin1();
    // 45 bytes of UTF-8 make 60 characters of base64: with "=?UTF-8?B?" and "?=" a word stays
    // within 75 characters. Words break between characters, never inside one.
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < line.size();) {
        // A surrogate pair is taken as one character, so an emoji's 4 UTF-8 bytes never split
        // across two encoded words.
        const qsizetype length = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray bytes = line.mid(i, length).toUtf8();
        // A character that would push the chunk past 45 bytes starts a new chunk. For example,
        // with 44 bytes already held, a 2-byte character opens the next word, so that word stays
        // at 44 bytes.
        if (chunk.size() + bytes.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += length;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray& word : words) {
        // CRLF followed by a space folds the header, so each encoded word sits on its own
        // continuation line.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + word.toBase64() + "?=";
    }
    return out;
}

QByteArray MailMessage::mailbox(const QString& name, const QString& address)
{
    const QString display = oneLine(name);
    // The address itself is never quoted or encoded, only wrapped in angle brackets.
    const QByteArray angle = '<' + address.toUtf8() + '>';
    if (display.isEmpty())
        return angle;
    if (isPrintableAscii(display))
        return quoted(display) + ' ' + angle;
    return encodeText(display) + ' ' + angle;
}

QByteArray MailMessage::dateHeader(const QDateTime& when)
{
    static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = when.date();
    const QTime time = when.time();
    // The offset is in minutes. For example, +120 gives "+0200", and -330 gives absolute 330, so
    // "-05" and "30", that is "-0530".
    const int offset = when.offsetFromUtc() / 60;
    const int absolute = offset < 0 ? -offset : offset;
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(days[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(offset < 0 ? '-' : '+'))
        .arg(absolute / 60, 2, 10, QLatin1Char('0'))
        .arg(absolute % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QString MailMessage::newMessageId(const QString& fromAddress)
{
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random);
    // The id is two 64-bit random numbers as 16 zero-padded hex digits each, a dot, the current
    // milliseconds in base 36, then '@' and the sender's domain.
    return QStringLiteral("<%1%2.%3@%4>")
        .arg(random[0], 16, 16, QLatin1Char('0'))
        .arg(random[1], 16, 16, QLatin1Char('0'))
        .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
        .arg(domainOf(fromAddress));
}

QByteArray MailMessage::attachmentDisposition(const QString& fileName)
{
    const QString name = oneLine(fileName);
    if (isPrintableAscii(name))
        return "attachment; filename=" + quoted(name);
    // RFC 2231: readers that know it (all current ones) show the name as it is.
    return "attachment; filename*=UTF-8''" + name.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
}

MailMessage::Values MailMessage::donorValues(const MailSettings& settings, const KVClient& client, const KVDonor& donor,
                                             int taxYear, const QString& receiptNumber)
{
    const bool afrikaans = afrikaansFor(settings, donor.donorLanguage);
    Values values;
    values.donorName = DonorNames::certificate(donor).simplified();
    values.organisation =
        afrikaans && !client.clientName_af.trimmed().isEmpty() ? client.clientName_af : client.clientName;
    // A taxYear of N is shown as "N / N+1".
    values.taxYear = QStringLiteral("%1 / %2").arg(taxYear).arg(taxYear + 1);
    values.receiptNumber = receiptNumber;
    return values;
}

MailMessage MailMessage::compose(const MailSettings& settings, const QString& toName, const QString& toAddress,
                                 const QString& donorLanguage, const Values& values, const QString& attachmentPath,
                                 const QDateTime& now)
{
    const bool afrikaans = afrikaansFor(settings, donorLanguage);
    MailMessage m;
    m.fromAddress = settings.fromAddress;
    m.toAddress = toAddress;
    m.messageId = newMessageId(settings.fromAddress);
    m.headers << "Date: " + dateHeader(now) << "Message-ID: " + m.messageId.toLatin1()
              << "From: " + mailbox(settings.fromName, settings.fromAddress) << "To: " + mailbox(toName, toAddress);
    // Reply-To is added only when set, and it carries a bare address with no display name.
    if (!settings.replyTo.isEmpty())
        m.headers << "Reply-To: " + mailbox(QString(), settings.replyTo);
    m.headers << "Subject: " + encodeText(fillIn(afrikaans ? settings.subjectAf : settings.subjectEn, values));
    // The body is only filled in here; the Subject is the one text encoded for a header.
    m.body = fillIn(afrikaans ? settings.bodyAf : settings.bodyEn, values);
    m.attachmentPath = attachmentPath;
    // With no attachment path, attachmentName stays empty.
    if (!attachmentPath.isEmpty())
        m.attachmentName = QFileInfo(attachmentPath).fileName();
    return m;
}

MailMessage MailMessage::testMessage(const MailSettings& settings, const QDateTime& now)
{
    MailMessage m;
    m.fromAddress = settings.fromAddress;
    // The test goes to the sender's own address, so it needs no donor.
    m.toAddress = settings.fromAddress;
    m.messageId = newMessageId(settings.fromAddress);
    m.headers << "Date: " + dateHeader(now) << "Message-ID: " + m.messageId.toLatin1()
              << "From: " + mailbox(settings.fromName, settings.fromAddress)
              << "To: " + mailbox(settings.fromName, settings.fromAddress)
              << "Subject: Test message from the Donor Management System";
    m.body = QStringLiteral("This message shows that the mail settings of the Donor Management System work.\n"
                            "Server: %1, port %2, security %3.\n")
                 .arg(settings.host)
                 .arg(settings.port)
                 .arg(MailSettings::securityName(settings.security));
    return m;
}
