// The application's code run from an unpacked dms package: check_packages.sh copies this program
// into <root>/usr/bin beside the packaged dms, starts the packaged dms-server and points the
// administrator's copy <root>/etc/dms/release.env at it. The program must find the packaged
// assets, prefer the administrator's settings to the packaged ones, and sign in.
#include "classes/assets.h"
#include "classes/providers/provider_client.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "main_providers.h"
#include "task_wait.h"
#include "ui_test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPixmap>
#include <QtTest>

namespace {
QString root()
{
    // The program sits in <root>/usr/bin, so two levels up is the package root.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
}
QString adminCopy()
{
    return root() + QStringLiteral("/etc/dms/release.env");
}
QString required(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        qFatal("%s is not set; run this program through check_packages.sh", name);
    return value;
}

// Loads the settings as the splash screen does; empty result: loaded, else the error.
QString load()
{
    // Resetting first keeps settings loaded by an earlier test from remaining. Without it, the
    // broken-copy test could not see that envVars stays empty.
    ConstantsNetwork::instance().envVars.reset();
    try {
        test_support::await(ConstantsNetwork::instance().loadEnvVars());
    } catch (const SettingsLoadError& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

// Sets the administrator's copy aside for one test and puts it back afterwards.
class AdminCopyAside {
public:
    // The default null array only removes the copy. A non-null replacement is written in its
    // place.
    explicit AdminCopyAside(const QByteArray& replacement = {})
    {
        QFile file(adminCopy());
        // When no copy exists, _saved stays empty.
        if (file.open(QIODevice::ReadOnly))
            _saved = file.readAll();
        QFile::remove(adminCopy());
        if (!replacement.isNull()) {
            QFile out(adminCopy());
            if (out.open(QIODevice::WriteOnly))
                out.write(replacement);
        }
    }
    ~AdminCopyAside()
    {
        // Writes the saved bytes back, replacing whatever the test left in the file.
        QFile out(adminCopy());
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(_saved);
    }

private:
    QByteArray _saved;
};
} // namespace

class TestUnpackedPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void assetsAreFoundInThePackage();
    void administratorCopyWinsOverPackagedSettings();
    void packagedSettingsWhenNoAdministratorCopy();
    void brokenAdministratorCopyIsAnErrorNotAFallback();
    void signsInToThePackagedService();
};

void TestUnpackedPackage::assetsAreFoundInThePackage()
{
    // Assets must come from the package's share folder under the root.
    QCOMPARE(Assets::root(), root() + QStringLiteral("/usr/share/dms/assets"));
    QVERIFY(!QPixmap(Assets::path(QStringLiteral("images/dms_logo.png"))).isNull());
    for (const char* font :
         {"OpenSans-Regular.ttf", "OpenSans-Bold.ttf", "OpenSans-Italic.ttf", "LiberationSans-Regular.ttf"}) {
        const QString path = Assets::path(QStringLiteral("fonts/") + QLatin1String(font));
        // addApplicationFont returns -1 when the font cannot be loaded.
        QVERIFY2(QFontDatabase::addApplicationFont(path) >= 0, qPrintable(path));
    }
    // The administrator's path lies under <root>/etc, not under the assets.
    QCOMPARE(Assets::administratorPath(QStringLiteral("release.env")), adminCopy());
}

void TestUnpackedPackage::administratorCopyWinsOverPackagedSettings()
{
    QCOMPARE(load(), QString());
    // With the administrator's copy in place, the URLs point at the probe server, not at the
    // packaged values.
    QCOMPARE(ConstantsNetwork::instance().envVars->apiURL, required("DMS_PROBE_SERVER_URL") + QStringLiteral("/api"));
    QCOMPARE(ConstantsNetwork::instance().envVars->uploads,
             required("DMS_PROBE_SERVER_URL") + QStringLiteral("/uploads"));
}

void TestUnpackedPackage::packagedSettingsWhenNoAdministratorCopy()
{
    AdminCopyAside aside;
    QCOMPARE(load(), QString());
    // The packaged values are the ones the test build was given.
    QCOMPARE(ConstantsNetwork::instance().envVars->apiURL, QStringLiteral(DMS_TEST_API_URL));
    QCOMPARE(ConstantsNetwork::instance().envVars->uploads, QStringLiteral(DMS_TEST_UPLOADS_URL));
    QCOMPARE(ConstantsNetwork::instance().shownVersion(), QStringLiteral("App Version: " DMS_TEST_VERSION));
}

void TestUnpackedPackage::brokenAdministratorCopyIsAnErrorNotAFallback()
{
    // The replacement JSON has only apiURL. Per the checks below, loading must fail naming this
    // file and must not fall back to the packaged settings.
    AdminCopyAside aside(QByteArrayLiteral("{\"apiURL\": \"http://elsewhere/api\"}"));
    const QString error = load();
    QVERIFY2(error.contains(adminCopy()), qPrintable(error));
    QVERIFY(!ConstantsNetwork::instance().envVars.has_value());
}

void TestUnpackedPackage::signsInToThePackagedService()
{
    test_support::useNoSettings();
    auto window = openWindowAt(QStringLiteral("/"));
    // The splash screen loads the administrator's settings, then gives way to the sign-in.
    QTRY_COMPARE_WITH_TIMEOUT(window->navigator()->routeNames(), QStringList{"/LoginScreen"}, 10000);
    auto* email = findIn<QLineEdit>(window.get(), QStringLiteral("email_address_text_form_field"));
    auto* password = findIn<QLineEdit>(window.get(), QStringLiteral("password_text_form_field"));
    auto* login = findIn<QPushButton>(window.get(), QStringLiteral("login_elevated_button"));
    QVERIFY(email && password && login);
    QTest::keyClicks(email, required("DMS_PROBE_EMAIL"));
    QTest::keyClicks(password, required("DMS_PROBE_PASSWORD"));
    QTest::mouseClick(login, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->navigator()->routeNames(), QStringList{"/HomeScreen"}, 20000);
    // The signed-in client's address must match the probe account, which shows the sign-in reached
    // the packaged service.
    QCOMPARE(Providers::client().client()->emailAddress, required("DMS_PROBE_EMAIL"));
}

QTEST_MAIN(TestUnpackedPackage)
#include "test_unpacked_package.moc"
