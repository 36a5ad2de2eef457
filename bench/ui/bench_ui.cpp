// Start-up and sign-in figures of the application:
//   1. process start to the sign-in screen on show (child processes, wall time);
//   2. "Login" pressed to the dashboard's figures on show, against a real dms-server holding
//      10,000 donors and 100,000 receipts (production password hashing).
// Usage: bench_ui [--runs N] [--screenshots DIR]
#include "bench_timing.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "dms_server_fixture.h"
#include "kv_pleo_donor.h"
#include "main_providers.h"
#include "screens/main/home_screen.h"
#include "screens/main/widgets/stats_container_widget.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

using bench::median;

// Child mode: show the window and print once the sign-in screen has been painted.
int childStartup()
{
    // Runs in a child process started by the start-up figure below: it builds the window, starts
    // it, and prints one line once the sign-in screen is visible and painted, so the parent's
    // clock stops at that line. The loop has no timeout of its own; the parent stops waiting for
    // output after 30 s.
    KVPLEODonor window;
    window.show();
    window.start();
    while (true) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QWidget* page = window.navigator()->currentPage();
        if (page && page->objectName() == QLatin1String("login_screen") && page->isVisible()) {
            // Grabbing renders the whole page, so "shown" is printed only after a full paint and
            // not merely after the widget became visible.
            page->grab(); // one full paint of the screen
            std::printf("shown\n");
            // Stdout is a pipe here and would otherwise be buffered until exit; flushing lets the
            // parent's waitForReadyRead return as soon as the line is written.
            std::fflush(stdout);
            return 0;
        }
    }
}

// Short slices: the start-up figures are in milliseconds.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // Slices of 2 ms instead of the default 5, so a stage mark is at most about 2 ms late.
    return bench::waitFor(condition, timeoutMs, 2);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Theme::apply(app);
    const QStringList args = QApplication::arguments();
    // Checked before any other argument, so the child does nothing but the start-up run.
    if (args.contains("--child-startup"))
        return childStartup();
    int runs = 5;
    // An index above 0 skips the program name, and a flag given last without a value is ignored; a
    // value that is not a number gives 0 runs.
    if (const int i = args.indexOf("--runs"); i > 0 && i + 1 < args.size())
        runs = args[i + 1].toInt();
    QString shots;
    if (const int i = args.indexOf("--screenshots"); i > 0 && i + 1 < args.size())
        shots = args[i + 1];

    // 1. Start-up.
    QList<double> startup;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        // Relaunches this same executable; the timer was started first, so process creation
        // counts. If no line arrives within 30 s, about 30,000 ms is recorded.
        child.start(QApplication::applicationFilePath(), {"--child-startup"});
        child.waitForReadyRead(30000);
        startup << timer.nsecsElapsed() / 1e6;
        child.waitForFinished(10000);
    }
    std::printf("start-up to sign-in screen: median %.0f ms over %d runs\n", median(startup), runs);

    // 2. Sign-in to the dashboard's figures.
    DmsServerFixture server;
    const QString error = server.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        QElapsedTimer seedTimer;
        seedTimer.start();
        QProcess seed;
        // The password reaches seed-demo on standard input. Closing the write channel gives it end
        // of input. It is the same password typed at sign-in below.
        seed.start(DmsServerFixture::serverProgram(),
                   {"seed-demo", "--db", server.databaseUrl(), "--donors", "10000", "--receipts", "100000"});
        seed.waitForStarted();
        seed.write("benchpass1\n");
        seed.closeWriteChannel();
        seed.waitForFinished(600000);
        if (seed.exitCode() != 0) {
            std::fprintf(stderr, "seed-demo failed: %s\n", seed.readAllStandardError().constData());
            return 1;
        }
        std::printf("seeded 10,000 donors and 100,000 receipts in %.1f s\n", seedTimer.elapsed() / 1000.0);
    }
    // Done after seeding, so every window below talks to the seeded server.
    server.pointApplicationHere();
    QList<double> signIn;
    for (int run = 0; run < runs; ++run) {
        // Without the reset, donor and receipt counts left from the previous run would already
        // match, and the stage marks would all read about 0 ms.
        Providers::resetForTests();
        KVPLEODonor window;
        window.resize(1400, 900);
        window.show();
        window.startAt("/LoginScreen");
        auto* email = window.findChild<QLineEdit*>("email_address_text_form_field");
        auto* password = window.findChild<QLineEdit*>("password_text_form_field");
        email->setText("demo@example.org");
        password->setText("benchpass1");
        if (run == 0 && !shots.isEmpty()) {
            QApplication::processEvents();
            window.grab().save(QDir(shots).filePath("sign-in.png"));
        }
        QElapsedTimer timer;
        timer.start();
        window.findChild<QPushButton*>("login_elevated_button")->click();
        // Stage marks: signed in, donor list loaded, receipts loaded.
        double signedInAt = -1, donorsAt = -1, receiptsAt = -1;
        const bool shown = waitFor(
            [&] {
                const double now = timer.nsecsElapsed() / 1e6;
                // Only the home route remains, so the sign-in screen has been replaced and not
                // just covered.
                if (signedInAt < 0 && window.navigator()->routeNames() == QStringList{"/HomeScreen"})
                    signedInAt = now;
                if (donorsAt < 0 && Providers::donor().donors().size() == 10000)
                    donorsAt = now;
                if (receiptsAt < 0 && Providers::receipt().clientReceipts().size() == 100000)
                    receiptsAt = now;
                auto* home = window.findChild<HomeScreen*>("home_screen");
                // Done when the first dashboard tile shows the seeded donor count in its formatted
                // text.
                return home && home->isVisible() && home->tiles()[0]->value() == QLatin1String("10,000");
            },
            60000);
        if (!shown) {
            std::fprintf(stderr, "the dashboard did not show its figures\n");
            return 1;
        }
        // Forces a paint before the time is taken, as the child does for the sign-in screen.
        window.findChild<HomeScreen*>("home_screen")->grab(); // painted
        signIn << timer.nsecsElapsed() / 1e6;
        std::printf("  run %d: signed in %.0f ms, donors %.0f ms, receipts %.0f ms, figures %.0f ms\n", run + 1,
                    signedInAt, donorsAt, receiptsAt, signIn.last());
        if (run == 0 && !shots.isEmpty()) {
            QTest::qWait(400); // let the bars finish their animation
            window.grab().save(QDir(shots).filePath("dashboard.png"));
        }
    }
    // The first run is reported apart from the median.
    std::printf("Login pressed to dashboard figures shown: first %.0f ms, median %.0f ms over %d runs\n",
                signIn.first(), median(signIn), runs);
    return 0;
}
