// Figures of the donors screen:
//   1. building the store's donor index, 100,000 and 1,000,000 donors;
//   2. keystroke to repainted table (search text changed -> rows selected -> model reset ->
//      viewport painted), offscreen, 100,000 and 1,000,000 donors;
//   3. opening the donors screen with 100,000 donors on a real dms-server (fetch + decode +
//      index + first paint), the first time and again with nothing changed (412, nothing
//      decoded), with the longest stall of the window's event loop meanwhile;
//   4. the process's memory with 1,000,000 donors loaded and shown.
// The 1,000,000-donor list is served by the scripted loopback server (seeding a real one with a
// million donors takes far longer than the measurement) on a thread of its own; the reply is the
// backend's own form.
// Usage: bench_donors [--skip-open] [--sizes 100000,1000000] [--slow-events] [--strokes]
//        bench_donors --screenshots DIR   (the three screens at 1250 x 700 and 1920 x 1080, demo data)
#include "bench_timing.h"
#include "classes/donor_list_decoder.h"
#include "classes/donor_list_index.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "core/local_time_zone.h"
#include "dms_server_fixture.h"
#include "donor_reply.h"
#include "kv_pleo_donor.h"
#include "main_providers.h"
#include "screens/donors/donors_screen.h"
#include "screens/donors/widgets/donor_table_model.h"
#include "scripted_http_server.h"
#include "theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

using bench::median;
using bench::waitFor;

double worst(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The longest gap between the ticks of a 1 ms timer on the window's thread while it runs: how
// long the event loop could not paint or take input.
class StallMeter {
public:
    StallMeter()
    {
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _worst = std::max(_worst, _since.nsecsElapsed() / 1e6);
            _since.restart();
        });
        _since.start();
        _timer.start();
    }
    double worstMs() const { return _worst; }

private:
    QTimer _timer;
    QElapsedTimer _since;
    double _worst = 0;
};

double residentMiB()
{
    malloc_trim(0);
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A scripted reply server on a thread of its own; run() does its work there and waits for it.
class ServerThread {
public:
    ServerThread()
    {
        _thread.start();
        _anchor.moveToThread(&_thread);
        run([this](ScriptedHttpServer&) {});
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &_anchor, [this] { _server.reset(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    void run(const std::function<void(ScriptedHttpServer&)>& work)
    {
        QMetaObject::invokeMethod(
            &_anchor,
            [&] {
                if (!_server)
                    _server = std::make_unique<ScriptedHttpServer>();
                work(*_server);
            },
            Qt::BlockingQueuedConnection);
    }
    QString baseUrl()
    {
        QString url;
        run([&](ScriptedHttpServer& server) { url = server.baseUrl(); });
        return url;
    }

private:
    QThread _thread;
    QObject _anchor;
    std::unique_ptr<ScriptedHttpServer> _server;
};

const QByteArray scriptedClient =
    R"({"clientId":1,"clientIdHash":"bench","clientName":"N","clientName_af":"N","emailAddress":"a@b.org",)"
    R"("password":"","telephone":"1","postalAddress":"P","physicalAddress":"Q","fundNumber":null,"npoNumber":null,)"
    R"("ngoNumber":null,"pboNumber":null,"incomeTaxNumber":null,"logoFileName":null,"enabled":true})";

// Typing a few texts letter by letter and deleting them again, as a user searching does.
const QStringList typedTexts{"smith", "thandi", "donor12", "hope", "van der", "zanele"};

struct KeystrokeFigures {
    QList<double> all;
    QList<double> firstLetter;
};

KeystrokeFigures measureKeystrokes(DonorsScreen* screen)
{
    auto* search = screen->findChild<QLineEdit*>("search_donor_field");
    QTableView* table = screen->table();
    KeystrokeFigures figures;
    QElapsedTimer timer;
    auto stroke = [&](auto send, bool first) {
        timer.start();
        send();
        table->viewport()->repaint(); // the paint the next frame would do, done now
        const double ms = timer.nsecsElapsed() / 1e6;
        if (qApp->arguments().contains("--strokes"))
            std::printf("  '%s' -> %lld rows: %.1f ms\n", qPrintable(search->text()),
                        qlonglong(table->model()->rowCount()), ms);
        figures.all << ms;
        if (first)
            figures.firstLetter << ms;
    };
    for (const QString& text : typedTexts) {
        for (int i = 0; i < text.size(); ++i)
            stroke([&] { QTest::keyClick(search, text[i].toLatin1()); }, i == 0);
        for (int i = 0; i < text.size(); ++i)
            stroke([&] { QTest::keyClick(search, Qt::Key_Backspace); }, false);
    }
    return figures;
}

int benchSize(int n)
{
    std::printf("\n## %d donors\n", n);
    const QByteArray reply = bench_data::donorReply(n);
    std::printf("donor list reply: %.1f MB\n", reply.size() / 1e6);

    // 1. Index build on the decoded list (the store builds it once per refresh, on a worker thread).
    {
        QElapsedTimer decodeTimer;
        decodeTimer.start();
        const DonorList donors = decodeDonorListUtf8(reply);
        std::printf("donor list decode (simdjson, lean rows): %.0f ms\n", decodeTimer.nsecsElapsed() / 1e6);
        QList<double> builds;
        for (int run = 0; run < 3; ++run) {
            DonorList copy = donors;
            QElapsedTimer timer;
            timer.start();
            DonorListIndex index(std::move(copy));
            builds << timer.nsecsElapsed() / 1e6;
        }
        std::printf("index build: median %.0f ms (runs %.0f / %.0f / %.0f)\n", median(builds), builds[0], builds[1],
                    builds[2]);
    }

    // 2. The screen against the scripted server, then keystrokes. The server lives on a thread of
    // its own, as a real service is a process of its own: its writing of the reply is no stall of
    // the window.
    const double before = residentMiB();
    ServerThread scripted;
    scripted.run([&](ScriptedHttpServer& server) {
        // In the order asked: the list (the drawer's reload and the screen's share one fetch),
        // then the receipts.
        server.enqueueJson(reply);
        server.enqueueJson("[]");
    });
    test_support::BackendSwap swap(scripted.baseUrl());
    test_support::signInAs(QString::fromUtf8(scriptedClient));
    KVPLEODonor window;
    window.resize(1400, 900);
    window.show();
    QElapsedTimer open;
    open.start();
    StallMeter stalls;
    window.startAt("/DonorsScreen");
    auto* screen = qobject_cast<DonorsScreen*>(window.navigator()->currentPage());
    if (!waitFor([&] { return screen->isLoaded() && screen->tableModel()->rowCount() == n; }, 600000)) {
        std::fprintf(stderr, "the donors screen did not load\n");
        return 1;
    }
    screen->grab();
    std::printf("screen loaded from the scripted server (one list fetch, decode, index, paint): %.0f ms; "
                "longest event loop stall %.0f ms\n",
                open.nsecsElapsed() / 1e6, stalls.worstMs());
    // Let both fetches finish, then drop the server's copies.
    waitFor(
        [&] {
            qsizetype asked = 0;
            scripted.run([&](ScriptedHttpServer& server) { asked = server.requests().size(); });
            return asked >= 2;
        },
        60000);
    QApplication::processEvents();
    scripted.run([](ScriptedHttpServer& server) { server.clear(); });

    const KeystrokeFigures figures = measureKeystrokes(screen);
    std::printf("keystroke to repainted table: median %.2f ms, worst %.2f ms over %lld keystrokes; "
                "first letter of a new text: median %.2f ms, worst %.2f ms\n",
                median(figures.all), worst(figures.all), qlonglong(figures.all.size()), median(figures.firstLetter),
                worst(figures.firstLetter));
    // The same again: the texts are known now (kept matches).
    const KeystrokeFigures again = measureKeystrokes(screen);
    std::printf("same texts again: median %.2f ms, worst %.2f ms\n", median(again.all), worst(again.all));

    const double after = residentMiB();
    std::printf("resident memory: %.0f MiB before loading, %.0f MiB with the donors loaded, indexed and shown "
                "(+%.0f MiB)\n",
                before, after, after - before);
    return 0;
}

int benchOpen(int n)
{
    std::printf("\n## opening the donors screen, %d donors on a real dms-server\n", n);
    DmsServerFixture server;
    const QString error = server.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer seedTimer;
    seedTimer.start();
    QProcess seed;
    seed.start(DmsServerFixture::serverProgram(),
               {"seed-demo", "--db", server.databaseUrl(), "--donors", QString::number(n), "--receipts", "1000"});
    seed.waitForStarted();
    seed.write("benchpass1\n");
    seed.closeWriteChannel();
    seed.waitForFinished(1800000);
    if (seed.exitCode() != 0) {
        std::fprintf(stderr, "seed-demo failed: %s\n", seed.readAllStandardError().constData());
        return 1;
    }
    std::printf("seeded in %.1f s\n", seedTimer.elapsed() / 1000.0);
    server.pointApplicationHere();
    // Each run: a cold opening (fresh stores: fetch, decode, index, paint), then the same again
    // with nothing changed (the service answers 412; the kept list and index are shown).
    QList<double> cold, warm, coldStalls, warmStalls;
    for (int run = 0; run < 5; ++run) {
        Providers::resetForTests();
        bool done = false;
        auto login = [&]() -> QCoro::Task<> {
            co_await Providers::client().login("demo@example.org", "benchpass1");
            done = true;
        };
        auto task = login();
        waitFor([&] { return done; }, 60000);
        for (const bool again : {false, true}) {
            KVPLEODonor window;
            window.resize(1400, 900);
            window.show();
            QElapsedTimer timer;
            timer.start();
            StallMeter stalls;
            window.startAt("/DonorsScreen");
            auto* screen = qobject_cast<DonorsScreen*>(window.navigator()->currentPage());
            bool refreshed = false;
            QObject::connect(screen, &DonorsScreen::refreshed, screen, [&] { refreshed = true; });
            if (!waitFor([&] { return refreshed; }, 120000) || screen->tableModel()->rowCount() != n) {
                std::fprintf(stderr, "the donors screen did not load\n");
                return 1;
            }
            screen->grab();
            (again ? warm : cold) << timer.nsecsElapsed() / 1e6;
            (again ? warmStalls : coldStalls) << stalls.worstMs();
        }
    }
    std::printf("open to first paint (donor list + all receipts + index + paint): median %.0f ms, worst %.0f ms "
                "over %lld runs; longest event loop stall: median %.0f ms, worst %.0f ms\n",
                median(cold), worst(cold), qlonglong(cold.size()), median(coldStalls), worst(coldStalls));
    std::printf("open again with nothing changed (412): median %.0f ms, worst %.0f ms; longest stall: median %.0f ms, "
                "worst %.0f ms\n",
                median(warm), worst(warm), median(warmStalls), worst(warmStalls));
    return 0;
}

// The donors screen, a donor's details and the donor form, as PNGs, at the two window sizes.
int screenshots(const QString& folder)
{
    DmsServerFixture server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QProcess seed;
    seed.start(DmsServerFixture::serverProgram(),
               {"seed-demo", "--db", server.databaseUrl(), "--donors", "300", "--receipts", "300"});
    seed.waitForStarted();
    seed.write("benchpass1\n");
    seed.closeWriteChannel();
    seed.waitForFinished(600000);
    server.pointApplicationHere();
    bool signedIn = false;
    auto login = [&]() -> QCoro::Task<> {
        co_await Providers::client().login("demo@example.org", "benchpass1");
        signedIn = true;
    };
    auto task = login();
    waitFor([&] { return signedIn; }, 60000);
    for (const QSize size : {QSize(1250, 700), QSize(1920, 1080)}) {
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        KVPLEODonor window;
        window.resize(size);
        window.show();
        window.startAt("/DonorsScreen");
        auto* screen = qobject_cast<DonorsScreen*>(window.navigator()->currentPage());
        waitFor([&] { return screen->isLoaded(); }, 60000);
        screen->findChild<QToolButton*>("sort_toggle_button")->click();
        screen->findChild<QToolButton*>("filter_toggle_button")->click();
        waitFor([] { return false; }, 300);
        window.grab().save(folder + "/donors" + suffix);
        QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {},
                          screen->table()->visualRect(screen->table()->model()->index(0, 0)).center());
        waitFor([&] { return window.navigator()->routeNames().size() == 2; }, 60000);
        waitFor([] { return false; }, 500);
        window.grab().save(folder + "/donor-detail" + suffix);
        window.navigator()->currentPage()->findChild<QPushButton*>("edit_donor_details_button")->click();
        waitFor([&] { return window.navigator()->routeNames().size() == 3; }, 60000);
        waitFor([] { return false; }, 300);
        window.grab().save(folder + "/donor-edit" + suffix);
        window.navigator()->currentPage()->findChild<QPushButton*>("donor_save_button")->setFocus();
        window.navigator()->pop();
        window.navigator()->pop();
        window.navigator()->push("/DonorEditScreen");
        waitFor([] { return false; }, 300);
        window.navigator()->currentPage()->findChild<QPushButton*>("donor_save_button")->click();
        waitFor([] { return false; }, 300);
        window.grab().save(folder + "/donor-add-errors" + suffix);
    }
    return 0;
}

} // namespace

// With --slow-events: every event the window's thread took more than 30 ms over, with its
// receiver, to find what stalls an opening.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool trace = false;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!trace || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        const double cpuStart = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
        const int type = int(event->type());
        const char* className = receiver->metaObject()->className();
        QString name = receiver->objectName();
        if (auto* reply = qobject_cast<QNetworkReply*>(receiver))
            name = reply->url().path();
        if (auto* notifier = qobject_cast<QSocketNotifier*>(receiver))
            name = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(notifier->socket())).symLinkTarget();
        const bool result = QApplication::notify(receiver, event);
        if (const double ms = timer.nsecsElapsed() / 1e6; ms > 30) {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            std::printf("slow event: %.0f ms (%.0f ms of it on the processor), type %d, receiver %s '%s'\n", ms,
                        cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6 - cpuStart, type, className, qPrintable(name));
        }
        return result;
    }
};

int main(int argc, char** argv)
{
    LocalTimeZone::readOnce(); // as the application does
    TracingApplication app(argc, argv);
    app.trace = app.arguments().contains("--slow-events");
    Theme::apply(app);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = QApplication::arguments();
    QList<int> sizes{100000, 1000000};
    if (const int i = args.indexOf("--sizes"); i > 0 && i + 1 < args.size()) {
        sizes.clear();
        for (const QString& size : args[i + 1].split(','))
            sizes << size.toInt();
    }
    if (const int i = args.indexOf("--screenshots"); i > 0 && i + 1 < args.size())
        return screenshots(args[i + 1]);
    std::printf("# donors screen\n");
    if (!args.contains("--skip-open") && benchOpen(100000) != 0)
        return 1;
    for (const int n : sizes) {
        if (benchSize(n) != 0)
            return 1;
    }
    return 0;
}
