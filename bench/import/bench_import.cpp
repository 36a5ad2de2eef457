// The import of a whole register: 10,000 donors and 100,000 receipts from xlsx workbooks,
// through the Import screen (real widgets, offscreen) against the real dms-server. Prints the
// time from choosing the file to the shown preview (read, map, register fetched, every row
// checked) and from "Import the N good rows" to the last batch stored.
//   bench_import [DONORS RECEIPTS]
#include "classes/providers/provider_client.h"
#include "dms_server_fixture.h"
#include "main_providers.h"
#include "sars/income_tax_number.h"
#include "sars/sa_id_number.h"
#include "screens/import/import_screen.h"
#include "task_wait.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cstdio>
#include <ctime>

namespace {

// Writes a heading row, then `count` donor rows. Every fifth row (i % 5 == 0) is a company with
// only a trading name; the rest are natural persons with an ID number and a birth date. All rows
// get a tax number, a language and an email address.
QString writeDonors(const QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("donors.xlsx"));
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter streams rows to disk, and it needs them written in row
    // order, which is how both loops run.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Donors");
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    const char* headings[] = {"Donor Number", "Category",   "First Name", "Last Name",     "Trading Name",
                              "ID Number",    "Tax Number", "Language",   "Email Address", "Birth Date"};
    for (int c = 0; c < 10; ++c) {
        worksheet_write_string(sheet, 0, c, headings[c], nullptr);
    }
    for (int i = 1; i <= count; ++i) {
        const bool person = i % 5 != 0;
        // The birth date comes from i: i = 13 gives 1963-02-14.
        const QDate birth(1950 + i % 50, 1 + i % 12, 1 + i % 28);
        worksheet_write_number(sheet, i, 0, i, nullptr);
        worksheet_write_string(sheet, i, 1, person ? "Natural Person" : "Company", nullptr);
        if (person) {
            worksheet_write_string(sheet, i, 2, "Anna", nullptr);
            worksheet_write_string(sheet, i, 3, QStringLiteral("Botha %1").arg(i).toUtf8().constData(), nullptr);
            // The ID is the birth date as yyMMdd, the four-digit i % 10000 and "08", passed to
            // withCheckDigit: for i = 13 that is "630214" + "0013" + "08".
            const QString id = SaIdNumber::withCheckDigit(birth.toString(QStringLiteral("yyMMdd")) +
                                                          QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0')) +
                                                          QStringLiteral("08"));
            worksheet_write_string(sheet, i, 5, id.toUtf8().constData(), nullptr);
            lxw_datetime when{birth.year(), birth.month(), birth.day(), 0, 0, 0};
            worksheet_write_datetime(sheet, i, 9, &when, dateFormat);
        } else {
            worksheet_write_string(sheet, i, 4, QStringLiteral("Karoo Farms %1").arg(i).toUtf8().constData(), nullptr);
        }
        // Tax numbers start with "0" for persons and "9" for companies, followed by i in eight
        // digits: company 5 gives "900000005" before withCheckDigit.
        const QString tax = IncomeTaxNumber::withCheckDigit((person ? QStringLiteral("0") : QStringLiteral("9")) +
                                                            QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        worksheet_write_string(sheet, i, 6, tax.toUtf8().constData(), nullptr);
        // Every third row (i % 3 == 0) is Afrikaans; the rest are English.
        worksheet_write_string(sheet, i, 7, i % 3 ? "English" : "Afrikaans", nullptr);
        worksheet_write_string(sheet, i, 8, QStringLiteral("donor%1@example.org").arg(i).toUtf8().constData(), nullptr);
    }
    workbook_close(book);
    return path;
}

QString writeReceipts(const QTemporaryDir& dir, int count, int donors)
{
    const QString path = dir.filePath(QStringLiteral("receipts.xlsx"));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Receipts");
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd/mm/yyyy");
    const char* headings[] = {"Donor Number", "Receipt No.", "Date", "Description", "Amount"};
    for (int c = 0; c < 5; ++c) {
        worksheet_write_string(sheet, 0, c, headings[c], nullptr);
    }
    for (int i = 1; i <= count; ++i) {
        // Dates cycle through 1800 days from 2020-01-01.
        const QDate day = QDate(2020, 1, 1).addDays(i % 1800);
        // Donor numbers 1 + i % donors fall in 1..donors, the numbers writeDonors gives its rows,
        // so every receipt names a donor from the donor file. donors must not be zero.
        worksheet_write_number(sheet, i, 0, 1 + i % donors, nullptr);
        worksheet_write_number(sheet, i, 1, i, nullptr);
        lxw_datetime when{day.year(), day.month(), day.day(), 0, 0, 0};
        worksheet_write_datetime(sheet, i, 2, &when, dateFormat);
        worksheet_write_string(sheet, i, 3, "Monthly debit order", nullptr);
        // Amounts run from 100.00 to 1349.75 in steps of 0.25, since (i % 5000) / 4.0 covers
        // 0..1249.75.
        worksheet_write_number(sheet, i, 4, 100 + (i % 5000) / 4.0, nullptr);
    }
    workbook_close(book);
    return path;
}

// This process's CPU time (every thread of the application, not the service's): on the shared
// machine the wall time mostly measures the neighbours.
qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Wall and CPU milliseconds for the preview and for the import, plus the good-row count that the
// preview reported.
struct Timing {
    qint64 previewMs;
    qint64 previewCpuMs;
    qint64 importMs;
    qint64 importCpuMs;
    qsizetype good;
};

Timing run(ImportScreen& screen, const QString& path, int kind)
{
    // The kind is a dropdown index: main passes 0 for donors and 1 for receipts.
    screen.findChild<QComboBox*>(QStringLiteral("import_kind_dropdown"))->setCurrentIndex(kind);
    QElapsedTimer t;
    t.start();
    qint64 cpu = cpuMs();
    // Both awaits are bounded at 600000 ms, ten minutes.
    test_support::await(screen.openFile(path), 600000);
    QApplication::processEvents(); // the table painted
    const qint64 preview = t.elapsed();
    const qint64 previewCpu = cpuMs() - cpu;
    // Counts 0 good rows when no preview was produced.
    const qsizetype good = screen.preview() ? screen.preview()->good : 0;
    // The answer is queued before the import starts, so the success dialog at its end returns at
    // once instead of waiting for a user.
    Dialogs::Seam::answerNext(true); // the closing "Success"
    t.restart();
    cpu = cpuMs();
    test_support::await(screen.importGoodRows(), 600000);
    return {preview, previewCpu, t.elapsed(), cpuMs() - cpu, good};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Both counts are read only when two arguments are given; a single argument is ignored.
    const int donors = argc > 2 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int receipts = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;
    QTemporaryDir dir;
    const QString donorFile = writeDonors(dir, donors);
    const QString receiptFile = writeReceipts(dir, receipts, donors);

    DmsServerFixture server;
    // An empty error string means the server started.
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    server.addClient(QStringLiteral("bench@example.org"), QStringLiteral("secret1"));
    // The application is pointed at the fixture before logging in, so the login and every later
    // request go to it.
    server.pointApplicationHere();
    if (!test_support::await(
            Providers::client().login(QStringLiteral("bench@example.org"), QStringLiteral("secret1")))) {
        return 1;
    }
    ImportScreen screen;
    screen.resize(1250, 700);
    // Shown on the offscreen platform so that the widgets lay out and paint as they would on
    // screen.
    screen.show();
    const Timing d = run(screen, donorFile, 0);
    std::printf("donors   %7lld good rows: preview %6lld ms (CPU %6lld ms), import %6lld ms (CPU %6lld ms)\n",
                qint64(d.good), d.previewMs, d.previewCpuMs, d.importMs, d.importCpuMs);
    const Timing r = run(screen, receiptFile, 1);
    std::printf("receipts %7lld good rows: preview %6lld ms (CPU %6lld ms), import %6lld ms (CPU %6lld ms)\n",
                qint64(r.good), r.previewMs, r.previewCpuMs, r.importMs, r.importCpuMs);
    // Again: every row is in the register now and is skipped.
    const Timing again = run(screen, receiptFile, 1);
    // The import timings of this third run are not printed.
    std::printf("receipts again: preview %6lld ms (CPU %6lld ms), %lld good rows\n", again.previewMs,
                again.previewCpuMs, qint64(again.good));
    return 0;
}
