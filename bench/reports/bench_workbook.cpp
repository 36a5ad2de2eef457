// In-process comparison of the receipts workbook with plain libxlsxwriter writing the same cells.
// Both work on receipts already in memory: ours formats dates and amounts, styles the header,
// right-aligns column D, sizes the columns and copies the file into the documents folder; the
// baselines write the pre-formatted texts with no formats at all, in libxlsxwriter's default
// mode and in the constant-memory mode the exports use.
// Usage: bench_workbook [RECEIPTS] [RUNS]   (prints a markdown table)

#include "classes/display_formats.h"
#include "classes/helper/excel_helper.h"
#include "classes/helper/excel_workbooks.h"
#include "pdf/helper/pdf_helper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Holds the pre-encoded UTF-8 texts, so the baseline's timing covers only the writing.
struct Cells {
    qint64 number;
    QByteArray date, description, amount;
};

// Takes the vector by value and returns the upper middle value of the sorted copy.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// libxlsxwriter alone: the header and the data cells, no formats, no widths. `streamed`: the
// constant-memory mode that the exports use.
void writeBaseline(const QString& path, const std::vector<Cells>& cells, bool streamed)
{
    lxw_workbook_options options{};
    // In constant-memory mode, libxlsxwriter writes out each row as it goes, so rows must be
    // written in order, as they are here.
    options.constant_memory = streamed ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Receipts");
    const char* header[] = {"Receipt No.", "Date", "Description", "Amount"};
    for (int c = 0; c < 4; ++c) {
        // A nullptr format writes the cell with no formatting.
        worksheet_write_string(sheet, 0, c, header[c], nullptr);
    }
    lxw_row_t row = 1;
    for (const Cells& c : cells) {
        worksheet_write_number(sheet, row, 0, double(c.number), nullptr);
        worksheet_write_string(sheet, row, 1, c.date.constData(), nullptr);
        // An empty description leaves the cell blank rather than writing an empty string.
        if (!c.description.isEmpty()) {
            worksheet_write_string(sheet, row, 2, c.description.constData(), nullptr);
        }
        worksheet_write_string(sheet, row, 3, c.amount.constData(), nullptr);
        ++row;
    }
    workbook_close(workbook);
}

QCoro::Task<> runOurs(QList<KVReceipt> receipts)
{
    // Runs the whole workbook path: building the sheet from the receipts, then saving it into the
    // documents folder.
    co_await ExcelHelper::saveExcelSheet(ExcelWorkbooks::receipts({}, false, receipts), QStringLiteral("Receipts"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The defaults are 100000 receipts and 5 runs.
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir folder;
    // Points the documents folder at the temporary folder, so our saved workbook lands there and
    // is removed with it.
    PDFHelper::setDocumentsFolderOverride(folder.path());

    // The fixed seed gives the same receipts, amounts and descriptions on every invocation.
    std::mt19937 rnd(18);
    QList<KVReceipt> receipts;
    receipts.reserve(count);
    const QDateTime start(QDate(2023, 3, 1), QTime(0, 0));
    const char* descriptions[] = {"", "Monthly debit order", "Cash", "Year-end gift"};
    for (int i = 1; i <= count; ++i) {
        KVReceipt r;
        r.receiptId = i;
        r.donorId = 1 + int(rnd() % 1000);
        r.receiptNumber = i;
        // Spreads the dates evenly over one year: with 100000 receipts, receipt 50000 falls 182
        // days after the start. The qint64 keeps i * 365 from overflowing int once the count
        // exceeds about 5.8 million.
        r.receiptDate = start.addDays(qint64(i) * 365 / count);
        r.receiptAmount = Money::fromCents(qint64(rnd() % 5000000));
        // One receipt in four on average draws the empty text, which is left unset below.
        const char* d = descriptions[rnd() % 4];
        if (*d) {
            r.receiptDescription = QString::fromLatin1(d);
        }
        receipts.append(r);
    }
    // The baseline's cells: the same texts, formatted before its clock starts.
    std::vector<Cells> cells;
    cells.reserve(count);
    for (const KVReceipt& r : receipts) {
        // value_or gives an empty text when there is no description, so the baseline leaves that
        // cell blank.
        cells.push_back({r.receiptNumber, DisplayFormats::dateTable(r.receiptDate).toUtf8(),
                         r.receiptDescription.value_or(QString()).toUtf8(),
                         DisplayFormats::amountTable(r.receiptAmount).toUtf8()});
    }

    std::vector<double> ours, baseline, baselineStreamed, formatting, sheetOnly;
    // Each run times all five measurements in turn, so any drift in the machine falls on all of
    // them alike.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        writeBaseline(folder.filePath(QStringLiteral("baseline.xlsx")), cells, false);
        // nsecsElapsed is in nanoseconds; dividing by 1e9 gives seconds.
        baseline.push_back(timer.nsecsElapsed() / 1e9);
        timer.start();
        writeBaseline(folder.filePath(QStringLiteral("baseline-streamed.xlsx")), cells, true);
        baselineStreamed.push_back(timer.nsecsElapsed() / 1e9);

        timer.start();
        QCoro::waitFor(runOurs(receipts));
        ours.push_back(timer.nsecsElapsed() / 1e9);

        // The parts of ours: the texts alone, then our sheet writing the ready texts.
        timer.start();
        // The lengths are summed and checked below, so the formatted texts are used and not merely
        // built.
        qsizetype chars = 0;
        for (const KVReceipt& r : receipts) {
            chars +=
                DisplayFormats::dateTable(r.receiptDate).size() + DisplayFormats::amountTable(r.receiptAmount).size();
        }
        formatting.push_back(timer.nsecsElapsed() / 1e9);
        timer.start();
        {
            auto sheet = ExcelHelper::initializeSpreadSheet(QStringLiteral("Receipts"));
            // The header format goes on all four header cells; in the data rows only column D gets
            // the right-aligned format.
            sheet->appendRow(ExcelHelper::donorReceiptsHeader(), std::vector<lxw_format*>(4, sheet->headerFormat()));
            const std::vector<lxw_format*> formats{nullptr, nullptr, nullptr, sheet->rightAlignedFormat()};
            for (const Cells& c : cells) {
                sheet->appendRow({c.number, QString::fromUtf8(c.date), QString::fromUtf8(c.description),
                                  QString::fromUtf8(c.amount)},
                                 formats);
            }
            // encode() yields the finished file's bytes; their size goes into the same checked
            // sum.
            chars += sheet->encode().size();
        }
        sheetOnly.push_back(timer.nsecsElapsed() / 1e9);
        if (chars == 0) {
            return 1;
        }
    }
    QTextStream out(stdout);
    out << "| In-process, " << count << " receipts | median (s) |\n|---|---|\n";
    out << "| libxlsxwriter, same cells, no formats (default mode) | " << QString::number(median(baseline), 'f', 3)
        << " |\n";
    out << "| libxlsxwriter, same cells, no formats (constant memory, as ours) | "
        << QString::number(median(baselineStreamed), 'f', 3) << " |\n";
    out << "| ExcelWorkbooks::receipts, saved | " << QString::number(median(ours), 'f', 3) << " |\n";
    out << "| of which: dates and amounts as text | " << QString::number(median(formatting), 'f', 3) << " |\n";
    out << "| of which: ExcelSheet with the ready texts, encoded | " << QString::number(median(sheetOnly), 'f', 3)
        << " |\n";
    // A ratio above 1 means ours is slower: for example 0.9 s against 0.3 s prints 3.00x.
    out << "\nRatio to the default-mode baseline: " << QString::number(median(ours) / median(baseline), 'f', 2)
        << "x; to the constant-memory baseline: " << QString::number(median(ours) / median(baselineStreamed), 'f', 2)
        << "x (" << runs << " runs each, interleaved)\n";
    return 0;
}
