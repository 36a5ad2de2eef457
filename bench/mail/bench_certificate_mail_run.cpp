// The year-end run by e-mail on generated data: every donor's yearly certificate made (timed on
// its own), then mailed with pacing off to the loopback SMTP server of the tests (STARTTLS and a
// login, as a real server asks), as the dialog would run it. A 10 ms timer on the event loop
// records the longest gap between its ticks while the mail goes out: how long the window would
// not answer. Then the same messages once more with one MailSender per message (a new connection
// each), to show what keeping the connection open is worth.
// Usage: bench_certificate_mail_run [DONORS] [RUNS]   (prints markdown rows)

#include "donor_fixture.h"
#include "mail/certificate_mail_run.h"
#include "mail/mail_message.h"
#include "mail/mail_sender.h"
#include "pdf/tax_certificate_run.h"
#include "smtp_server_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace {

// Wraps the run's own awaitable in a QCoro::Task so that QCoro::waitFor can drive it on the event
// loop. The result type is read from the value_type of whatever run() returns, so one template
// serves both TaxCertificateRun and CertificateMailRun. The run is held by reference and must
// outlive the task.
template <typename Run> QCoro::Task<typename decltype(std::declval<Run&>().run())::value_type> runIt(Run& run)
{
    co_return co_await run.run();
}

// Takes the list by value, so sorting leaves the caller's order alone. With an even count it
// returns the upper middle value: for four runs, index 2 of the sorted list. Runs are clamped to
// at least 1, so the list is never empty here.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Sets offscreen only when the variable is unset, so a caller can still pick another platform.
    // QGuiApplication needs a platform plugin even though no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi yields 0 for text that is not a number, and the clamp turns that into 1. For example
    // "abc" gives one donor; with no argument the default is 1000.
    const int donorCount = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTextStream out(stdout);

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
    for (int i = 1; i <= donorCount; ++i) {
        KVDonor d = test_support::fullDonor(1, i);
        d.donorId = i;
        // Every fifth donor gets a non-ASCII name (donor 10 is "Müller 10") and every third is
        // Afrikaans, so both templates and non-ASCII text take part in the run.
        d.donorLastName = i % 5 == 0 ? QStringLiteral("Müller %1").arg(i) : QStringLiteral("Donor %1").arg(i);
        d.donorLanguage = i % 3 == 0 ? QStringLiteral("afrikaans") : QStringLiteral("english");
        d.donorPhysicalAddress = QStringLiteral("%1 Long Street\nCape Town\n8001").arg(i);
        d.donorEmailAddress = QStringLiteral("donor%1@example.org").arg(i);
        // The number is padded to four digits: donor 7 gets "021 555 0007", and donor 12345 wraps
        // to "021 555 2345".
        d.donorTelephoneNumber = QStringLiteral("021 555 %1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        donors << d;
        for (int k = 0; k < 3; ++k) {
            KVReceipt r;
            // i * 3 + k keeps ids unique across donors: donor 1 gets 3, 4 and 5, donor 2 gets 6, 7
            // and 8.
            r.receiptId = i * 3 + k;
            r.donorId = i;
            r.receiptNumber = i * 3 + k;
            // Spreads dates over one year from 1 March 2025. Donor 1's second receipt is (7 + 97)
            // % 365 = 104 days later. The amounts start at 10000 cents; donor 1's first receipt is
            // 10037 cents.
            r.receiptDate = QDateTime(QDate(2025, 3, 1).addDays((i * 7 + k * 97) % 365), QTime(0, 0));
            r.receiptAmount = Money::fromCents(10000 + (i * 37 + k * 101) % 500000);
            receipts << r;
        }
    }

    QTemporaryDir folder;
    QElapsedTimer clock;
    // The clock starts before the run is constructed, so the certificate time includes
    // construction.
    clock.start();
    TaxCertificateRun certificates(client, donors, receipts, 2025, folder.path(), false);
    const TaxCertificateRun::Result made = QCoro::waitFor(runIt(certificates));
    const double makeSeconds = clock.elapsed() / 1000.0;
    QList<CertificateMailRun::Item> items;
    qint64 bytes = 0;
    for (const auto& row : made.rows) {
        // Each row's file is looked up in the output folder, and its size is summed for the
        // per-certificate average printed below.
        const QString path = folder.path() + QLatin1Char('/') + row.fileName;
        bytes += QFileInfo(path).size();
        items.append({row.donor, path, QStringLiteral("%1 / 2025 - 2026").arg(row.donor.donorNumber)});
    }
    // Dividing by at least 1 avoids a division by zero when no rows were made. The integer
    // division rounds the KiB figure down.
    out << "certificates: " << made.created << " made in " << QString::number(makeSeconds, 'f', 1) << " s, "
        << bytes / std::max<qsizetype>(1, items.size()) / 1024 << " KiB each\n\n";

    SmtpServerProcess server({QStringLiteral("--make-cert"), QStringLiteral("--user"), QStringLiteral("office"),
                              QStringLiteral("--password"), QStringLiteral("bench-password")});
    // The server's port and CA file go into these settings, so the sender talks to the process
    // started just above.
    const MailSettings settings = MailSettings::fromJson(QJsonObject{
        {"host", "127.0.0.1"},
        {"port", server.port},
        {"security", "starttls"},
        {"user", "office"},
        {"password", "bench-password"},
        {"fromName", "Hope for the Future Trust"},
        {"fromAddress", "office@hope.example"},
        {"caFile", server.ca},
        {"perMinute", 0},
        {"subjectEn", "Your section 18A certificate {taxYear}"},
        {"bodyEn", "Dear {donorName}\n\n{organisation} thanks you. Certificate {receiptNumber} is attached.\n"},
        {"subjectAf", "U artikel 18A-sertifikaat {taxYear}"},
        {"bodyAf", "Beste {donorName}\n\n{organisation} bedank u. Sertifikaat {receiptNumber} is aangeheg.\n"},
    });

    out << "| Run | Mail wall | Mailed | Longest event-loop stall |\n|---|---|---|---|\n";
    QList<double> mailSeconds;
    for (int r = 0; r < runs; ++r) {
        // A fresh CertificateMailRun for every timed run, so no state carries over from one run to
        // the next.
        CertificateMailRun run(settings, client, items, 2025, folder.path(), true);
        qint64 lastTick = 0, longestStall = 0;
        QTimer ticker;
        ticker.setInterval(10);
        // The timer only fires while the event loop turns, so any synchronous stretch inside the
        // run shows up as one long gap between ticks.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestStall = std::max(longestStall, now - lastTick);
            lastTick = now;
        });
        // The restart zeroes the clock just before the ticker starts, so lastTick = 0 lines up
        // with the start. The first gap is therefore counted from the beginning of the run.
        clock.restart();
        ticker.start();
        const CertificateMailRun::Result result = QCoro::waitFor(runIt(run));
        const double seconds = clock.elapsed() / 1000.0;
        ticker.stop();
        mailSeconds << seconds;
        out << "| " << r + 1 << " | " << QString::number(seconds, 'f', 1) << " s | " << result.sent << " of "
            << items.size() << " | " << longestStall << " ms |\n";
        // Any message short stops the bench with exit code 1, so the median below comes only from
        // complete runs.
        if (result.sent != items.size()) {
            out << "failed: " << result.stopReason << "\n";
            return 1;
        }
    }
    out << "\nmedian mail wall, " << items.size() << " certificates: " << QString::number(median(mailSeconds), 'f', 1)
        << " s\n";

    // Keeping the connection open against a new connection (STARTTLS, login) per message.
    const int sample = int(std::min<qsizetype>(200, items.size()));
    const auto messageFor = [&](int i) {
        const KVDonor& d = items[i].donor;
        return MailMessage::compose(settings, d.donorLastName.value_or(QString()), d.donorEmailAddress, d.donorLanguage,
                                    {d.donorLastName.value_or(QString()), client.clientName, "2025 / 2026", "x"},
                                    items[i].certificatePath);
    };
    clock.restart();
    {
        // The single sender lives in this block, so its connectionCount() is read before the
        // sender is destroyed.
        MailSender one(settings);
        for (int i = 0; i < sample; ++i)
            one.send(messageFor(i));
        out << "\n"
            << sample << " messages, one sender: " << QString::number(clock.elapsed() / 1000.0, 'f', 2) << " s, "
            << one.connectionCount() << " connection(s)\n";
    }
    clock.restart();
    for (int i = 0; i < sample; ++i) {
        // A new sender each iteration, destroyed at the end of it, so every message pays for its
        // own connection.
        MailSender each(settings);
        each.send(messageFor(i));
    }
    out << sample << " messages, a new sender (connection) each: " << QString::number(clock.elapsed() / 1000.0, 'f', 2)
        << " s\n";
    // Counts every file the server kept across all phases, the timed runs and both halves of the
    // comparison.
    out << "server's messages: " << server.messageFiles().size() << "\n";
    return 0;
}
