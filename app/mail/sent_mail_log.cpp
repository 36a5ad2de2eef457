/*
 * Keeps the record of sent mail in memory and in a JSON file, one object per send. load() rebuilds
 * three parallel views from the file: the parsed entries, each entry's compact JSON text, and the
 * set of (donor number, tax year) pairs that contains() checks. append() rewrites the whole file
 * from the kept JSON texts plus the new one. It updates memory only after the write has committed,
 * so memory never records a send the file lacks.
 */
#include "mail/sent_mail_log.h"

#include "mail/mail_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

QString SentMailLog::fileName()
{
    return QStringLiteral("sent-mail.json");
}

// The record always sits in the folder given, under fileName(), so each folder keeps its own
// record.
SentMailLog::SentMailLog(QString folder) : _path(folder + QLatin1Char('/') + fileName()) {}

void SentMailLog::load()
{
    // Cleared first, so calling load() again replaces what was read before instead of doubling it;
    // a missing file then leaves an empty record.
    _entries.clear();
    _lines.clear();
    _sent.clear();
    QFile file(_path);
    if (!file.exists())
        return;
    // Added to every load error, because a record that cannot be read stops the run instead of
    // being treated as empty.
    const QString fix = QStringLiteral(" Repair it, or move it away to send to every donor again.");
    if (!file.open(QIODevice::ReadOnly))
        throw MailError(
            QStringLiteral("The record of sent mail %1 cannot be read: %2.").arg(_path, file.errorString()) + fix);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw MailError(QStringLiteral("The record of sent mail %1 is not a JSON list.").arg(_path) + fix);
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        // A non-object element gives an empty object from toObject(), so it fails the number
        // checks and is reported by its 1-based position.
        if (!array[i].isObject() || !o.value(QStringLiteral("donorNumber")).isDouble() ||
            !o.value(QStringLiteral("taxYear")).isDouble())
            throw MailError(QStringLiteral("Entry %1 of the record of sent mail %2 lacks its donor number or tax year.")
                                .arg(i + 1)
                                .arg(_path) +
                            fix);
        Entry e;
        // JSON numbers are doubles; whole numbers up to 2^53 come back exactly.
        e.donorNumber = qint64(o.value(QStringLiteral("donorNumber")).toDouble());
        e.taxYear = o.value(QStringLiteral("taxYear")).toInt();
        e.address = o.value(QStringLiteral("address")).toString();
        e.certificate = o.value(QStringLiteral("certificate")).toString();
        e.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
        e.reply = o.value(QStringLiteral("reply")).toString();
        e.messageId = o.value(QStringLiteral("messageId")).toString();
        // The whole object is kept as written, including any members beyond those read here, and
        // append() writes it back unchanged.
        _add(e, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
}

bool SentMailLog::contains(qint64 donorNumber, int taxYear) const
{
    // A donor is skipped only for the tax year it was sent for; the same donor in another year is
    // not found.
    return _sent.contains({donorNumber, taxYear});
}

void SentMailLog::_add(const Entry& entry, const QByteArray& json)
{
    _entries.append(entry);
    _lines.append(json);
    _sent.insert({entry.donorNumber, entry.taxYear});
}

void SentMailLog::append(const Entry& entry)
{
    const QJsonObject o{
        {QStringLiteral("donorNumber"), double(entry.donorNumber)},
        {QStringLiteral("taxYear"), entry.taxYear},
        {QStringLiteral("address"), entry.address},
        {QStringLiteral("certificate"), entry.certificate},
        {QStringLiteral("time"), entry.time.toOffsetFromUtc(entry.time.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("reply"), entry.reply},
        {QStringLiteral("messageId"), entry.messageId},
    };
    // Works on a copy, so a failed write leaves _lines as it was.
    QByteArrayList lines = _lines;
    lines.append(QJsonDocument(o).toJson(QJsonDocument::Compact));
    // One entry per line, e.g. two entries give "[\n{…},\n{…}\n]\n", which load() reads back as a
    // JSON list.
    const QByteArray bytes = "[\n" + lines.join(",\n") + "\n]\n";
    // Written beside and renamed over (with the data on the disk first).
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw MailError(QStringLiteral("The record of sent mail %1 cannot be written: %2. The message to %3 was sent; "
                                       "free some space before running again.")
                            .arg(_path, file.errorString(), entry.address));
    // Only after the commit has succeeded, so contains() reports this donor only once the file
    // says so too.
    _add(entry, lines.last());
}
