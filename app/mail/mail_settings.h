#pragma once

#include <QJsonObject>
#include <QString>

// How certificates and receipts are sent: the SMTP server, the sender and the message texts in
// English and Afrikaans. The texts may hold {donorName}, {organisation}, {taxYear} and
// {receiptNumber}.
struct MailSettings {
    enum class Security { starttls, tls, none };

    QString host;
    int port = 587;
    Security security = Security::starttls;
    QString user;
    QString password;
    QString fromName;
    QString fromAddress;
    QString replyTo;
    QString caFile;          // a CA bundle for a private mail server; empty: the system's
    int perMinute = 0;       // 0: no pacing
    int timeoutSeconds = 60; // how long a silent server is waited for
    QString subjectEn;
    QString bodyEn;
    QString subjectAf;
    QString bodyAf;

    // Reads the JSON form (the members above; "security" as "starttls", "tls" or "none") and
    // checks it. Throws MailError naming the member and what to do.
    static MailSettings fromJson(const QJsonObject& object);
    // The same without check(): settings still being filled in. Throws MailError on a member of
    // the wrong kind.
    static MailSettings read(const QJsonObject& object);
    // Reads and checks a settings file; one that holds a password must be readable by its owner only.
    static MailSettings fromFile(const QString& path);
    // Throws MailError when the settings cannot be used: no host, a bad address, plain text to a
    // server that is not on this machine, an unknown placeholder.
    void check() const;

    static QString securityName(Security security);
    // "localhost", 127.0.0.0/8 and ::1.
    static bool isLoopback(const QString& host);
    // A plain address: one "@", no blanks, quotes, angle brackets or control characters.
    static bool isPlainAddress(const QString& address);
    // The placeholders the texts may use.
    static const QStringList& placeholders();
};
