#include "dms_server_fixture.h"

#include "classes/kv_env_vars.h"
#include "constants_network.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

DmsServerFixture::DmsServerFixture() : _dir(std::make_unique<QTemporaryDir>())
{
    _database = QStringLiteral("sqlite:") + _dir->filePath(QStringLiteral("dms.sqlite3"));
}

DmsServerFixture::~DmsServerFixture()
{
    stop();
}

QString DmsServerFixture::serverProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dms-server");
}

bool DmsServerFixture::serverAvailable()
{
    return QFileInfo(serverProgram()).isExecutable();
}

QString DmsServerFixture::start(qint64 clockOffsetSeconds)
{
    if (!serverAvailable())
        return QStringLiteral("no dms-server beside the test program");
    _process = std::make_unique<QProcess>();
    QStringList arguments{QStringLiteral("serve"),    QStringLiteral("--db"),        _database,
                          QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--password-cost"),
                          QStringLiteral("test")};
    if (clockOffsetSeconds != 0)
        arguments << QStringLiteral("--clock-offset-for-tests") << QString::number(clockOffsetSeconds);
    _process->setProcessChannelMode(QProcess::SeparateChannels);
    // The server ends with the test even when the test itself is killed or aborts.
    _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _process->start(serverProgram(), arguments);
    if (!_process->waitForStarted(5000))
        return QStringLiteral("dms-server did not start: ") + _process->errorString();
    static const QRegularExpression address(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray printed;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!_process->waitForReadyRead(200) && _process->state() != QProcess::Running)
            break;
        printed += _process->readAllStandardOutput();
        const QRegularExpressionMatch match = address.match(QString::fromUtf8(printed));
        if (match.hasMatch()) {
            _baseUrl = match.captured(1);
            return QString();
        }
    }
    const QString reason = QString::fromUtf8(printed + _process->readAllStandardError());
    stop();
    return QStringLiteral("dms-server printed no address: ") + reason;
}

void DmsServerFixture::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(2000);
        }
    }
    _process.reset();
}

bool DmsServerFixture::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

QString DmsServerFixture::runCommand(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(serverProgram(), arguments);
    if (!process.waitForStarted(5000))
        return process.errorString();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(15000))
        return QStringLiteral("dms-server did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
    return QString();
}

QString DmsServerFixture::addClient(const QString& email, const QString& password, bool enabled, const QString& name)
{
    QStringList arguments{QStringLiteral("client"),
                          QStringLiteral("add"),
                          QStringLiteral("--db"),
                          _database,
                          QStringLiteral("--password-cost"),
                          QStringLiteral("test"),
                          QStringLiteral("--email"),
                          email,
                          QStringLiteral("--name"),
                          name,
                          QStringLiteral("--name-af"),
                          name + QStringLiteral(" (af)"),
                          QStringLiteral("--telephone"),
                          QStringLiteral("021 555 0100"),
                          QStringLiteral("--postal-address"),
                          QStringLiteral("PO Box 1\nCape Town"),
                          QStringLiteral("--physical-address"),
                          QStringLiteral("1 Long Street\nCape Town")};
    if (!enabled)
        arguments << QStringLiteral("--disabled");
    return runCommand(arguments, password.toUtf8() + '\n');
}

void DmsServerFixture::pointApplicationHere() const
{
    ConstantsNetwork::instance().envVars =
        KVEnvVars{_baseUrl + QStringLiteral("/api"), _baseUrl + QStringLiteral("/uploads"), QStringLiteral("1.0.0")};
}
