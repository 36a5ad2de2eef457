#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "mail/mail_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// One message, composed and ready for MailSender: the envelope addresses, the header lines
// (RFC 5322, non-ASCII words encoded by RFC 2047), a plain-text body and at most one attached
// file.
struct MailMessage {
    QString fromAddress;
    QString toAddress;
    QList<QByteArray> headers; // "Name: value", without line ends
    QString body;
    QString attachmentPath; // empty: no attachment
    QString attachmentName;
    QString messageId; // "<...@...>"

    // The values of the placeholders for one message.
    struct Values {
        QString donorName;
        QString organisation;
        QString taxYear;
        QString receiptNumber;
    };

    // The values for a message to `donor`: the name as the certificate gives it, the
    // organisation's Afrikaans name for a donor who gets the Afrikaans texts, "2025 / 2026".
    static Values donorValues(const MailSettings& settings, const KVClient& client, const KVDonor& donor, int taxYear,
                              const QString& receiptNumber);

    // The message to one donor: the Afrikaans texts when the donor's language is "afrikaans" and
    // the settings have them, the English ones otherwise; the file attached under its own name.
    static MailMessage compose(const MailSettings& settings, const QString& toName, const QString& toAddress,
                               const QString& donorLanguage, const Values& values, const QString& attachmentPath,
                               const QDateTime& now = QDateTime::currentDateTime());
    // "Send test message": to the sender's own address, no attachment.
    static MailMessage testMessage(const MailSettings& settings, const QDateTime& now = QDateTime::currentDateTime());

    // Whether a donor of this language gets the Afrikaans texts.
    static bool afrikaansFor(const MailSettings& settings, const QString& donorLanguage);
    // Each {placeholder} replaced by its value in one pass: a value is never read as a placeholder.
    static QString fillIn(const QString& text, const Values& values);
    // A header's text: as it is when plain ASCII, otherwise UTF-8 encoded words (=?UTF-8?B?...?=)
    // of at most 75 characters each. Line breaks and other control characters become blanks.
    static QByteArray encodeText(const QString& text);
    // "Name <address>", the name quoted or encoded as needed; the bare address without a name.
    static QByteArray mailbox(const QString& name, const QString& address);
    // "Thu, 17 Dec 2026 04:03:06 +0200".
    static QByteArray dateHeader(const QDateTime& when);
    // A new, unique "<random@domain>" for the sender's domain.
    static QString newMessageId(const QString& fromAddress);
    // The attachment's Content-Disposition value, with an RFC 2231 name for non-ASCII names.
    static QByteArray attachmentDisposition(const QString& fileName);
};
