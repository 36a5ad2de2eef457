#pragma once

#include "mail/mail_settings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class NVNetwork;

// The service's side of mail: the organisation's mail settings and its record of mail sent to
// donors. Failed requests throw as NVNetwork's do. The password is read only to send: it goes
// from the reply into MailSettings and never into a log line or onto the screen.
class MailBackend : public QObject {
    Q_OBJECT
public:
    explicit MailBackend(QObject* parent = nullptr); // the application's service
    MailBackend(const QString& baseAddress, QObject* parent);

    // The settings as stored, without the password.
    struct Stored {
        MailSettings settings;
        bool passwordSet = false;
    };
    QCoro::Task<Stored> getSettings(QString clientIdHash);
    // Stores the settings; an empty password keeps the stored one.
    QCoro::Task<> updateSettings(QString clientIdHash, MailSettings settings);
    // The settings with the password, checked for sending. Throws MailError when they are
    // incomplete, saying what to fill in.
    QCoro::Task<MailSettings> getSendSettings(QString clientIdHash);
    // The CA bundle of a private mail server on this computer (DMS_MAIL_CA_FILE); empty: the
    // system's. A path of this computer, so not one of the organisation's settings.
    static QString caFile();

    // One successful send.
    struct SentEntry {
        qint64 donorId = 0;
        QString document; // "receipt" or "certificate"
        std::optional<qint64> receiptId;
        std::optional<int> taxYear;
        QString address;
        QDateTime sentAt;
        QString reply; // the SMTP server's answer
        QString messageId;
    };
    QCoro::Task<> recordSent(QString clientIdHash, SentEntry entry);
    // The donors (ids) whose yearly certificate of the tax year went out.
    QCoro::Task<QSet<qint64>> certificatesSent(QString clientIdHash, int taxYear);

    // A receipt sent by e-mail counts as issued: tells the receipt register. A service without
    // the register (404) has nothing to mark.
    QCoro::Task<> markIssued(QString clientIdHash, qint64 receiptId);

private:
    NVNetwork* _network;
};
