#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <stdexcept>

// smtp_server.py started for one test: waits until it names its port (never a fixed pause),
// stops with the object. Messages are read back by smtp_fixture.py with Python's email package.
class SmtpServerProcess {
public:
    explicit SmtpServerProcess(const QStringList& arguments)
    {
        _process.setProgram(QStringLiteral("/usr/bin/python3"));
        _process.setArguments(
            QStringList{QStringLiteral(DMS_MAIL_TEST_DIR "/smtp_server.py"), QStringLiteral("--dir"), folder()} +
            arguments);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start();
        if (!_process.waitForStarted(10000))
            throw std::runtime_error("the SMTP server did not start");
        while (port == 0) {
            if (!_process.canReadLine() && !_process.waitForReadyRead(30000))
                throw std::runtime_error("the SMTP server named no port");
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("CA ")))
                    ca = line.mid(3);
                else if (line.startsWith(QLatin1String("PORT ")))
                    port = line.mid(5).toInt();
            }
        }
    }
    ~SmtpServerProcess()
    {
        _process.terminate();
        if (!_process.waitForFinished(10000))
            _process.kill();
        _process.waitForFinished(10000);
    }

    QString folder() const { return _dir.path() + QStringLiteral("/messages"); }

    // The received messages' file names, in order.
    QStringList messageFiles() const
    {
        QStringList files = QDir(folder()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (QString& f : files)
            f = folder() + QLatin1Char('/') + f;
        return files;
    }

    // One message as smtp_fixture.py reads it: from, to, subject, body, attachments (name, sha256).
    static QJsonObject read(const QString& file)
    {
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DMS_MAIL_TEST_DIR "/smtp_fixture.py"), file});
        reader.waitForFinished(30000);
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    }

    // The envelope and connection number the server wrote beside a message.
    static QJsonObject envelope(const QString& file)
    {
        QFile f(file.chopped(4) + QStringLiteral(".json"));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    int port = 0;
    QString ca;

private:
    QTemporaryDir _dir;
    QProcess _process;
};
