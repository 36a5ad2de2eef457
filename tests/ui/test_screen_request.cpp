// The one road from a screen to the service against the real dms-server: it asks nothing when
// no one is signed in, yields the reply only while the screen is there, shows the failure as
// the floating message (or leaves it to the caller) and leaves one log line per failure.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "core/nv_network.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "screens/screen_request.h"
#include "task_wait.h"
#include "widgets/floating_message.h"

#include <QWidget>
#include <QtTest>
#include <memory>
#include <stdexcept>

using test_support::await;

namespace {

// The warnings and the critical lines logged while one case runs, as "category: text".
QStringList logged;
// The handler that was in place before initTestCase installed keepWarnings; keepWarnings passes
// every message on to it, and cleanupTestCase puts it back.
QtMessageHandler previousHandler = nullptr;

// Records only warnings and critical messages into logged, using the category "default" when the
// context has none. Every message, recorded or not, still goes on to the previous handler, so Qt
// Test prints it as usual.
void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        logged.append(QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ") +
                      text);
    previousHandler(type, context, text);
}

} // namespace

class TestScreenRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Starts the server once for all cases and registers the account that signIn uses. The
    // application is then pointed at this server, and keepWarnings is installed last.
    void initTestCase()
    {
        // start returns an empty string on success and the reason otherwise; QVERIFY2 prints that
        // reason.
        const QString error = _server.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // addClient also reports success with an empty string.
        QCOMPARE(_server.addClient("road@example.org", "secret1"), QString());
        _server.pointApplicationHere();
        previousHandler = qInstallMessageHandler(keepWarnings);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Runs before each case. The messages and log lines are cleared so each case counts only its
    // own. Assigning a new widget destroys the previous case's screen.
    void init()
    {
        FloatingMessage::clearMessages();
        logged.clear();
        _screen = std::make_unique<QWidget>();
        _screen->show();
    }

    // forClient hands the signed-in client's hash to the lambda, so the test never reads it. The
    // bool that refreshDonors yields comes back inside the reply, with no message shown and
    // nothing logged.
    void signedInRequestYieldsTheReply()
    {
        signIn();
        DonorProvider* donors = &Providers::donor();
        const ScreenReply<bool> reply = await(ScreenRequest::forClient(
            _screen.get(), [donors](const QString& clientIdHash) { return donors->refreshDonors(clientIdHash); }));
        // The reply is true only when a value arrived; *reply is that value, the bool from
        // refreshDonors.
        QVERIFY(reply);
        QVERIFY(*reply);
        QCOMPARE(FloatingMessage::messages(), QStringList());
        QCOMPARE(logged, QStringList());
    }

    // After logout, forClient must not call the lambda at all. The notSignedIn outcome is neither
    // a value nor a failure, and no message is shown for it.
    void nobodySignedInAsksNothing()
    {
        Providers::client().logout();
        bool asked = false;
        const ScreenReply<void> reply =
            await(ScreenRequest::forClient(_screen.get(), [&asked](const QString&) -> QCoro::Task<> {
                asked = true;
                co_return;
            }));
        QVERIFY(!reply);
        QVERIFY(!reply.failed());
        QCOMPARE(reply.outcome(), ScreenReply<void>::Outcome::notSignedIn);
        QVERIFY(!asked);
        QCOMPARE(FloatingMessage::messages(), QStringList());
    }

    // One row for each place the single log line can come from. logLine is matched as a prefix
    // with startsWith, so the rest of the line may vary.
    void failureIsShownAndLoggedOnce_data()
    {
        QTest::addColumn<bool>("refusedByTheService");
        QTest::addColumn<QString>("logLine");
        // The network layer logs a refusal; the screen adds no second warning.
        QTest::newRow("refused by the service")
            << true << "dms.network: request to donors/get_specific_donor.php failed: HTTP status 401";
        // Nothing below logged this one: the road does, naming the screen.
        QTest::newRow("failed before any request") << false
                                                   << "dms.ui: QWidget could not complete a request: error: "
                                                      "the store has no address";
    }

    // run, unlike forClient, needs no signed-in client. Both rows must give a failed reply that
    // carries the exception, exactly one floating message with the generic
    // RequestFailure::requestText, and exactly one log line.
    void failureIsShownAndLoggedOnce()
    {
        QFETCH(bool, refusedByTheService);
        QFETCH(QString, logLine);
        DonorProvider* donors = &Providers::donor();
        const auto request = [donors, refusedByTheService]() -> QCoro::Task<KVDonor> {
            // The lambda holds co_return, so it is a coroutine: this throw is stored in the
            // returned task and comes out only when run awaits it, not when the lambda is called.
            if (!refusedByTheService)
                throw std::runtime_error("the store has no address");
            // The service never issued this token, so it refuses with HTTP status 401, as the
            // first data row expects.
            co_return co_await donors->getSpecificDonor(QStringLiteral("a-token-never-issued"), 4);
        };
        const ScreenReply<KVDonor> reply = await(ScreenRequest::run(_screen.get(), request));
        QVERIFY(!reply);
        QVERIFY(reply.failed());
        QVERIFY(reply.error());
        QCOMPARE(FloatingMessage::messages(), QStringList{RequestFailure::requestText});
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].startsWith(logLine), qPrintable(logged[0]));
    }

    // With leftToCaller the reply still carries the error, but no message is shown. The one log
    // line comes from the network layer.
    void failureLeftToTheCallerIsNotShown()
    {
        DonorProvider* donors = &Providers::donor();
        const ScreenReply<KVDonor> reply = await(ScreenRequest::run(
            _screen.get(), [donors] { return donors->getSpecificDonor(QStringLiteral("a-token-never-issued"), 4); },
            ScreenRequest::Failure::leftToCaller));
        QVERIFY(reply.failed());
        // Rethrowing the stored exception_ptr is what lets the macro check its type.
        QVERIFY_THROWS_EXCEPTION(NVNetworkException, std::rethrow_exception(reply.error()));
        QCOMPARE(FloatingMessage::messages(), QStringList());
        QCOMPARE(logged.size(), 1);
    }

    void screenClosedDuringTheRequest_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("the request succeeds") << false;
        QTest::newRow("the request fails") << true;
    }

    // The task is started but not awaited, and the widget is destroyed while the request is
    // pending. Whether the request then succeeds or fails, the outcome must be screenGone, with no
    // failure flag and no message.
    void screenClosedDuringTheRequest()
    {
        QFETCH(bool, fails);
        signIn();
        DonorProvider* donors = &Providers::donor();
        const auto request = [donors, fails](const QString& clientIdHash) {
            // With fails set, the request uses the token the service never issued; otherwise it
            // uses the signed-in client's hash.
            return donors->getSpecificDonor(fails ? QStringLiteral("a-token-never-issued") : clientIdHash, 4);
        };
        // Held without awaiting, so the screen can be destroyed before the reply comes back.
        QCoro::Task<ScreenReply<KVDonor>> pending = ScreenRequest::forClient(_screen.get(), request);
        // Closed while the request is on its way: the reply is dropped, no message is shown on it.
        _screen.reset();
        const ScreenReply<KVDonor> reply = await(std::move(pending));
        QVERIFY(!reply);
        QVERIFY(!reply.failed());
        QCOMPARE(reply.outcome(), ScreenReply<KVDonor>::Outcome::screenGone);
        QCOMPARE(FloatingMessage::messages(), QStringList());
    }

private:
    // Logs in only when ScreenRequest holds no hash, so cases may call it repeatedly. Cases run in
    // declaration order, and nobodySignedInAsksNothing logs out, so screenClosedDuringTheRequest
    // signs in again. A QVERIFY failure here returns only from signIn, not from the calling case.
    void signIn()
    {
        if (!ScreenRequest::clientIdHash())
            QVERIFY(await(Providers::client().login("road@example.org", "secret1")));
        QVERIFY(ScreenRequest::clientIdHash());
    }

    DmsServerFixture _server;
    // Owned by the test so that init can replace it and screenClosedDuringTheRequest can destroy
    // it while a request is still running.
    std::unique_ptr<QWidget> _screen;
};

QTEST_MAIN(TestScreenRequest)
#include "test_screen_request.moc"
