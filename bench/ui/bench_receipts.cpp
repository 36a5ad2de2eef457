// Figures of a donor's receipts table with 5,000 receipts on a real dms-server:
//   1. opening the donor detail screen to the painted table (both receipt lists fetched and
//      decoded, 5,000 rows of widgets built, laid out and painted), offscreen at 1250 x 700;
//   2. the annual certificate of the tax year that holds all of them, from the drop-down to
//      the saved file (5,000 donations on the certificate's schedule).
// Usage: bench_receipts [--receipts N] [--runs N] [--screenshots DIR] [--size WxH]
//        (--screenshots also saves the table and the receipt form at 1250 x 700 or --size, and
//        the first annual certificate)
//        bench_receipts --receipts 3 --hold 30   (keeps the detail screen up, e.g. for a11y-tree;
//        on the desktop's display when QT_QPA_PLATFORM is set, else offscreen)
#include "bench_timing.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "dms_server_fixture.h"
#include "kv_pleo_donor.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/donors/donor_detail_screen.h"
#include "screens/donors/widgets/receipts_table.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using bench::median;
using bench::waitFor;

template <typename T> std::optional<T> await(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            result = co_await std::move(t);
        } catch (...) {
        }
        done = true;
    };
    auto running = runner(std::move(task));
    waitFor([&] { return done; }, 600000);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(app);
    int receipts = 5000;
    int runs = 5;
    QString screenshots;
    int hold = 0;
    QSize size(1250, 700);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--hold")
            hold = args[i + 1].toInt();
        if (args[i] == "--screenshots")
            screenshots = args[i + 1];
        if (args[i] == "--receipts")
            receipts = args[i + 1].toInt();
        if (args[i] == "--runs")
            runs = args[i + 1].toInt();
        if (args[i] == "--size") {
            const QStringList wh = args[i + 1].split(QLatin1Char('x'));
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        }
    }

    DmsServerFixture server;
    const QString error = server.start();
    if (!error.isEmpty() || !server.addClient("bench@example.org", "benchpass1").isEmpty()) {
        std::fprintf(stderr, "the server did not start: %s\n", qPrintable(error));
        return 1;
    }
    server.pointApplicationHere();
    if (!await(Providers::client().login("bench@example.org", "benchpass1")).value_or(false)) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    const QString hash = *Providers::client().client()->clientIdHash;
    KVDonor donor;
    donor.clientId = *Providers::client().client()->clientId;
    donor.donorNumber = 1;
    donor.donorCategory = DonorCategory::naturalPerson;
    donor.donorStatus = DonorStatus::active;
    donor.donorTitle = QStringLiteral("Ms");
    donor.donorInitials = QStringLiteral("A.");
    donor.donorFirstName = QStringLiteral("Ann");
    donor.donorLastName = QStringLiteral("Smith");
    donor.donorTradingName = QString(); // present and empty, as the form sends it
    donor.donorLanguage = QStringLiteral("english");
    donor.donorPhysicalAddress = QStringLiteral("1 Long Street");
    donor.donorPostalAddress = QStringLiteral("PO Box 1");
    donor.donorEmailAddress = QStringLiteral("ann@example.org");
    donor.donorTelephoneNumber = QStringLiteral("021 555 0101");
    donor = *await(Providers::donor().addDonor(hash, donor));

    // All in tax year 2024 / 2025 (1 March 2024 to 28 February 2025).
    QElapsedTimer seeding;
    seeding.start();
    const QDate first(2024, 3, 1);
    for (int i = 0; i < receipts; ++i) {
        KVReceipt r;
        r.donorId = *donor.donorId;
        r.receiptNumber = i + 1;
        r.receiptDate = QDateTime(first.addDays(i % 365), QTime(0, 0));
        r.receiptAmount = Money::fromCents(1000 + (i * 37) % 100000);
        r.receiptDescription = i % 3 ? QString() : QStringLiteral("Monthly debit order");
        if (!await(Providers::receipt().addReceipt(hash, r)).value_or(std::nullopt)) {
            std::fprintf(stderr, "adding receipt %d failed\n", i + 1);
            return 1;
        }
    }
    std::printf("## %d receipts of one donor\nseeded through the service in %.1f s\n", receipts,
                seeding.elapsed() / 1000.0);

    QTemporaryDir docs;
    PDFHelper::setDocumentsFolderOverride(docs.path());
    FileOpener::setRecording(true);
    QList<double> opens;
    QList<double> certificates;
    for (int run = 0; run < runs; ++run) {
        KVPLEODonor window;
        window.resize(size);
        window.show();
        window.startAt("/LoginScreen");
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        auto pushed = window.navigator()->push("/DonorDetailScreen", QVariant::fromValue(donor));
        auto* detail = qobject_cast<DonorDetailScreen*>(window.navigator()->currentPage());
        ReceiptsTable* table = detail->receiptsTable();
        if (!waitFor([&] { return table->isLoaded(); }, 600000)) {
            std::fprintf(stderr, "the table did not load\n");
            return 1;
        }
        // Lay out and paint the visible part, as the first frame after loading does.
        window.repaint();
        opens << double(timer.nsecsElapsed()) / 1e6;
        if (table->rowCount() != receipts) {
            std::fprintf(stderr, "the table shows %d rows\n", table->rowCount());
            return 1;
        }

        if (hold > 0) {
            waitFor([] { return false; }, hold * 1000);
            return 0;
        }
        if (run == 0 && !screenshots.isEmpty()) {
            window.grab().save(screenshots + "/receipts_table.png");
            auto form = window.navigator()->push(
                "/ReceiptEditScreen",
                QVariantMap{{"donor", QVariant::fromValue(donor)},
                            {"receipt", QVariant::fromValue(Providers::receipt().donorReceipts().value(0))}});
            QApplication::processEvents();
            window.grab().save(screenshots + "/receipt_edit.png");
            window.navigator()->pop();
            QApplication::processEvents();
        }
        bool finished = false;
        QObject::connect(table, &ReceiptsTable::actionFinished, [&] { finished = true; });
        Dialogs::Seam::answerNext(true); // the client has no logo: "No logo found"
        timer.restart();
        QComboBox* years = table->annualCertificates();
        years->setCurrentIndex(1);
        Q_EMIT years->activated(1);
        if (!waitFor([&] { return finished; }, 600000)) {
            std::fprintf(stderr, "the certificate was not made\n");
            return 1;
        }
        certificates << double(timer.nsecsElapsed()) / 1e6;
        const QFileInfo file(docs.filePath("18A-1-Ms A. Smith-2024-2025.pdf"));
        if (!file.exists()) {
            std::fprintf(stderr, "no certificate file\n");
            return 1;
        }
        if (run == 0) {
            std::printf("certificate file: %.0f KiB\n", file.size() / 1024.0);
            if (!screenshots.isEmpty())
                QFile::copy(file.filePath(), screenshots + "/annual_certificate.pdf");
        }
    }
    std::printf("open detail screen to painted table: median %.0f ms (runs:", median(opens));
    for (double v : opens)
        std::printf(" %.0f", v);
    std::printf(")\nannual certificate, drop-down to saved file: median %.0f ms (runs:", median(certificates));
    for (double v : certificates)
        std::printf(" %.0f", v);
    std::printf(")\n");
    return 0;
}
