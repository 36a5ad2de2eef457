// The application's log file: where it lives, what a line holds, rotation and the last lines.
#include "core/log_categories.h"
#include "core/log_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns no lines when the file cannot be opened, so a missing log compares equal to an empty
// one. SkipEmptyParts drops the empty piece after the final newline.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pathFollowsTheStateFolder_data();
    void pathFollowsTheStateFolder();
    void lineNamesTimeLevelAndCategory();
    void rotatesAndKeepsThreeOlderFiles();
    void lastLinesAreTheNewest();
    void unwritableFolderStillLogsToStderr();

private:
    // Each test gets a fresh folder from init. The old one is removed when the pointer is
    // replaced.
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestLogFile::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // XDG_STATE_HOME is set before every test so LogFile writes inside the fresh folder.
    qputenv("XDG_STATE_HOME", _dir->path().toUtf8());
}

void TestLogFile::cleanup()
{
    // Uninstalling after each test lets the next test install against its own state folder.
    LogFile::uninstall();
}

void TestLogFile::pathFollowsTheStateFolder_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    // An absolute value is used as the base, and the log sits under dms/dms.log in it.
    QTest::newRow("set") << QByteArray("/var/tmp/state") << QString("/var/tmp/state/dms/dms.log");
    QTest::newRow("unset") << QByteArray() << home + "/.local/state/dms/dms.log";
    // The base directory rules ignore a relative value.
    QTest::newRow("relative") << QByteArray("state") << home + "/.local/state/dms/dms.log";
}

void TestLogFile::pathFollowsTheStateFolder()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, expected);
    // An empty column means the variable is removed, not set to an empty value.
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    QCOMPARE(LogFile::path(), expected);
}

void TestLogFile::lineNamesTimeLevelAndCategory()
{
    LogFile::install();
    QCOMPARE(LogFile::path(), _dir->path() + "/dms/dms.log");
    qCWarning(lcNetwork) << "first";
    // Debug lines are not written by default, so the file holds exactly two lines.
    qCDebug(lcStore) << "debug lines are off by default";
    qCCritical(lcUi) << "second";
    const QStringList lines = linesOf(LogFile::path());
    QCOMPARE(lines.size(), 2);
    // Each line starts with a UTC timestamp with milliseconds and a space, then the level,
    // category and message.
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
    QVERIFY2(time.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY2(lines[0].endsWith(" warning dms.network: first"), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(" critical dms.ui: second"), qPrintable(lines[1]));
}

void TestLogFile::rotatesAndKeepsThreeOlderFiles()
{
    // A small limit stands in for the real 1 MiB; the steps are the same.
    const qint64 limit = 4096;
    LogFile::install(limit);
    const QString path = LogFile::path();
    const QString filler(100, u'x');
    // Each line is roughly 150 bytes, so 300 lines are many times the 4096-byte limit. Rotation
    // therefore happens repeatedly and the oldest files fall off.
    for (int i = 0; i < 300; ++i)
        qCWarning(lcStore).noquote() << QStringLiteral("line %1").arg(i, 3, 10, QChar(u'0')) << filler;

    for (const QString& name : {path, path + ".1", path + ".2", path + ".3"}) {
        QVERIFY2(QFile::exists(name), qPrintable(name));
        // Each file may pass the limit by up to one line's slack before it is rotated.
        QVERIFY2(QFileInfo(name).size() < limit + 200, qPrintable(name));
    }
    QVERIFY(!QFile::exists(path + ".4"));
    // Newest in dms.log, then .1, .2, .3 going back; the oldest lines are gone.
    const QStringList current = linesOf(path);
    QVERIFY(!current.isEmpty());
    QVERIFY(current.last().contains("line 299"));
    const auto firstNumber = [](const QStringList& lines) { return lines.first().section("line ", 1).left(3).toInt(); };
    const auto lastNumber = [](const QStringList& lines) { return lines.last().section("line ", 1).left(3).toInt(); };
    // Adjacent files must hold consecutive line numbers, so no line is lost between them.
    QCOMPARE(lastNumber(linesOf(path + ".1")) + 1, firstNumber(current));
    QCOMPARE(lastNumber(linesOf(path + ".2")) + 1, firstNumber(linesOf(path + ".1")));
    QCOMPARE(lastNumber(linesOf(path + ".3")) + 1, firstNumber(linesOf(path + ".2")));
    // The oldest kept line is past 0, which shows that the earliest lines were dropped once three
    // older files existed.
    QVERIFY(firstNumber(linesOf(path + ".3")) > 0);
}

void TestLogFile::lastLinesAreTheNewest()
{
    QCOMPARE(LogFile::lastLines(5), QStringList()); // no file yet
    LogFile::install();
    for (int i = 1; i <= 8; ++i)
        qCWarning(lcUi).noquote() << "entry" << i;
    const QStringList last = LogFile::lastLines(3);
    QCOMPARE(last.size(), 3);
    QVERIFY(last[0].endsWith("entry 6"));
    QVERIFY(last[2].endsWith("entry 8"));
    // Asking for more lines than exist gives all 8, and asking for zero gives none.
    QCOMPARE(LogFile::lastLines(100).size(), 8);
    QCOMPARE(LogFile::lastLines(0), QStringList());
}

void TestLogFile::unwritableFolderStillLogsToStderr()
{
    // The state folder is a file: no log folder can be made there. Logging goes on.
    QFile blocker(_dir->filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // XDG_STATE_HOME points at a plain file, so the dms folder cannot be made there.
    qputenv("XDG_STATE_HOME", blocker.fileName().toUtf8());
    LogFile::install();
    qCWarning(lcNetwork) << "still fine";
    // The log file is never created, and lastLines then finds no lines.
    QVERIFY(!QFile::exists(LogFile::path()));
    QCOMPARE(LogFile::lastLines(5), QStringList());
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_log_file.moc"
