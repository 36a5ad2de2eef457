// The year-end run on generated data: every donor's yearly certificate of one tax year and the
// register, in-process, as the drawer's dialog runs it. While it runs, a 10 ms timer on the
// event loop records the longest gap between its ticks: how long the window would not answer.
// Usage: bench_tax_certificate_run [DONORS] [RECEIPTS_PER_DONOR]   (prints a markdown row)

#include "donor_fixture.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/tax_certificate_run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

// Wraps the run's awaitable in a QCoro::Task so QCoro::waitFor can drive it on the event loop. The
// run must outlive the task.
QCoro::Task<TaxCertificateRun::Result> runIt(TaxCertificateRun& run)
{
    co_return co_await run.run();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A non-numeric or zero argument becomes 1. The defaults are 1000 donors with 3 receipts each.
    const int donorCount = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int perDonor = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    KVClient client;
    client.clientId = 1;
    client.clientName = QStringLiteral("Hope for the Future Trust");
    client.clientName_af = QStringLiteral("Hoop vir die Toekoms Trust");
    client.emailAddress = QStringLiteral("office@hope.example");
    client.telephone = QStringLiteral("021 555 0101");
    client.postalAddress = QStringLiteral("PO Box 1\nCape Town\n8000");
    client.physicalAddress = QStringLiteral("1 Main Road\nCape Town");
    client.pboNumber = QStringLiteral("930000001");
    QList<KVDonor> donors;
    QList<KVReceipt> receipts;
    // Numbers run on across donors: with 3 per donor, donor 1 gets 1 to 3 and donor 2 gets 4 to 6.
    qint64 receiptNumber = 1;
    for (int i = 1; i <= donorCount; ++i) {
        KVDonor d = test_support::fullDonor(1, i);
        d.donorId = i;
        d.donorLastName = QStringLiteral("Donor %1").arg(i);
        d.donorPhysicalAddress = QStringLiteral("%1 Long Street\nCape Town\n8001").arg(i);
        // The postal address is set equal to the physical one.
        d.donorPostalAddress = d.donorPhysicalAddress;
        d.donorEmailAddress = QStringLiteral("donor%1@example.org").arg(i);
        d.donorTelephoneNumber = QStringLiteral("021 555 %1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        donors << d;
        for (int k = 0; k < perDonor; ++k) {
            KVReceipt r;
            r.receiptId = receiptNumber;
            r.donorId = i;
            r.receiptNumber = receiptNumber++;
            r.receiptDate = QDateTime(QDate(2025, 3, 1).addDays((i * 7 + k * 97) % 365), QTime(0, 0));
            r.receiptAmount = Money::fromCents(10000 + (i * 37 + k * 101) % 500000);
            r.receiptDescription = QStringLiteral("Monthly gift");
            receipts << r;
        }
    }

    QTemporaryDir out;
    TaxCertificateRun run(client, donors, receipts, 2025, out.path(), false);
    QElapsedTimer clock;
    // stallAt keeps the clock time at which the longest gap began, for the printed "from" figure.
    qint64 lastTick = 0, longestStall = 0, stallAt = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Only a strictly longer gap replaces the record, so among equal gaps the earliest one is
        // kept.
        if (now - lastTick > longestStall) {
            longestStall = now - lastTick;
            stallAt = lastTick;
        }
        lastTick = now;
    });
    // The clock starts just before the ticker, so lastTick = 0 marks the start of the run.
    clock.start();
    ticker.start();
    const auto result = QCoro::waitFor(runIt(run));
    const double seconds = clock.elapsed() / 1000.0;
    ticker.stop();
    QTextStream(stdout) << "| " << donorCount << " donors x " << perDonor << " receipts | "
                        << QString::number(seconds, 'f', 1) << " s | " << result.created << " created, "
                        << result.failed << " failed | " << longestStall << " ms (from " << stallAt << " ms) | "
                        << QThread::idealThreadCount() << " |\n";
    // Exits with 1 when even one certificate failed, so a script can tell a failed run from a slow
    // one.
    return result.failed == 0 ? 0 : 1;
}
