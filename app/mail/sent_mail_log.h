#pragma once

#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

// The record of certificates already sent, "sent-mail.json" in the run's folder: one entry per
// successful send. A run skips the donors recorded for its tax year, so a run that stopped half
// way resumes without sending anything twice. The file is replaced whole after each send, so a
// crash leaves either the old or the new record, never half of one.
class SentMailLog {
public:
    struct Entry {
        qint64 donorNumber = 0;
        int taxYear = 0;
        QString address;
        QString certificate; // the file's name
        QDateTime time;
        QString reply; // the server's answer to the message
        QString messageId;
    };

    static QString fileName();

    explicit SentMailLog(QString folder);
    // Reads the record; a folder without one has none. Throws MailError when the file cannot be
    // read or is not a record of sent mail, saying what to do.
    void load();
    bool contains(qint64 donorNumber, int taxYear) const;
    // Adds the entry and writes the file. Throws MailError when it cannot be written.
    void append(const Entry& entry);

    const QList<Entry>& entries() const { return _entries; }
    QString path() const { return _path; }

private:
    void _add(const Entry& entry, const QByteArray& json);

    QString _path;
    QList<Entry> _entries;
    QByteArrayList _lines; // each entry's compact JSON, as written
    QSet<QPair<qint64, int>> _sent;
};
