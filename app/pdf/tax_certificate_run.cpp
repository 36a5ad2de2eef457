/*
 * Makes the section 18A yearly certificate of every donor with receipts in one tax year, then
 * writes an Excel register of the outcome into the same folder. run() first plans off the window's
 * thread: it groups the year's non-cancelled receipts by donor and builds one Row per donor in
 * donor-number order. It then loads faces and the logo on its own thread, feeds one Job per row to
 * a private thread pool a few at a time, and awaits the outcomes in row order while emitting
 * progress. cancel() sets a flag shared with every Job, so jobs not yet begun return notDone.
 * Last, it counts the statuses and writes the register on the pool, throwing if that fails.
 */
#include "pdf/tax_certificate_run.h"

#include "classes/display_formats.h"
#include "classes/helper/excel_helper.h"
#include "donor_enums.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/layout/pdf_fonts.h"
#include "pdf/pdf_tax_certificate.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <map>
#include <vector>

#include <qcoro/qcorofuture.h>

namespace {

using Status = TaxCertificateRun::Status;

// What one job reports back; the default (notDone, no reason, no file name) is what a job returns
// when it finds the run cancelled.
struct Outcome {
    Status status = Status::notDone;
    QString reason;
    QString fileName;
};

// The register's Status column. A row can only still be notDone when its job saw the cancelled
// flag, so that case reads as cancelled.
QString statusText(const TaxCertificateRun::Row& row)
{
    switch (row.status) {
    case Status::created:
        return QStringLiteral("Created");
    case Status::skipped:
        return QStringLiteral("Skipped (already there)");
    case Status::failed:
        return QStringLiteral("Failed: ") + row.reason;
    case Status::notDone:
        break;
    }
    return QStringLiteral("Not done (cancelled)");
}

// Everything one worker needs, held by value, so a worker shares only the cancelled flag with the
// window's thread; the flag is shared so cancel() reaches jobs already queued.
struct Job {
    KVClient client;
    KVDonor donor;
    QList<KVReceipt> receipts;
    int taxYear = 0;
    QString folder;
    bool replace = false;
    PdfFaces faces;
    std::optional<QImage> logo;
    std::shared_ptr<std::atomic_bool> cancelled;
};

// Runs on a worker thread: everything it touches is its own copy.
Outcome makeCertificate(const Job& job)
{
    // Checked only before starting: a job already running finishes, so cancelling stops just the
    // jobs not yet begun.
    if (*job.cancelled)
        return {};
    Outcome outcome;
    try {
        // Named first so that skipped and failed rows carry a file name too; if the name itself
        // throws, the catch records a failure with no name.
        outcome.fileName = PDFTaxCertificate::fileName(job.donor, job.taxYear);
        const QString path = job.folder + QLatin1Char('/') + outcome.fileName;
        // Without replace, an existing certificate is left untouched and counted as skipped; with
        // replace it is rendered and written again.
        if (!job.replace && QFileInfo::exists(path)) {
            outcome.status = Status::skipped;
            return outcome;
        }
        PDFTaxCertificate certificate;
        // true asks for the yearly certificate; record errors thrown here end in the catch, and
        // their message becomes the row's reason.
        const auto rendered = certificate.render(job.client, job.donor, job.receipts, true, job.faces, job.logo);
        // Written beside and renamed over: a cancelled or failed run never leaves half a file.
        QSaveFile file(path);
        // A short write counts as a failure like a failed open or commit; an uncommitted QSaveFile
        // leaves the old file, if any, as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(rendered.bytes) != rendered.bytes.size() || !file.commit()) {
            outcome.status = Status::failed;
            outcome.reason = QStringLiteral("could not write %1: %2").arg(path, file.errorString());
            return outcome;
        }
        outcome.status = Status::created;
    } catch (const std::exception& e) {
        outcome.status = Status::failed;
        outcome.reason = QString::fromStdString(e.what());
    }
    return outcome;
}

// One header row, then one row per run row in the order given; only created rows get today's date
// under Issued On. Throws pdf::PdfError when the file cannot be written.
void writeRegister(const QString& path, const QString& sheetName, const QList<TaxCertificateRun::Row>& rows,
                   const QDate& today)
{
    auto sheet = ExcelHelper::initializeSpreadSheet(sheetName);
    const QList<ExcelCell> header = {
        QStringLiteral("Donor Number"),      QStringLiteral("Donor Name"),
        QStringLiteral("Category"),          QStringLiteral("ID / Registration Number"),
        QStringLiteral("Income Tax Number"), QStringLiteral("Email Address"),
        QStringLiteral("Receipts"),          QStringLiteral("Total"),
        QStringLiteral("Certificate"),       QStringLiteral("Status"),
        QStringLiteral("Issued On"),         QStringLiteral("Issue"),
    };
    sheet->appendRow(header, std::vector<lxw_format*>(header.size(), sheet->headerFormat()));
    for (int column = 0; column < header.size(); ++column)
        sheet->setColumnAutoWidth(column);
    // One format per column, null meaning the sheet's default; column 7 is Total, aligned right.
    std::vector<lxw_format*> formats(header.size(), nullptr);
    formats[7] = sheet->rightAlignedFormat();
    for (const auto& row : rows) {
        sheet->appendRow({row.donor.donorNumber, PDFTaxCertificate::donorName(row.donor),
                          displayText(row.donor.donorCategory), row.donor.donorIDNumber, row.donor.donorIncomeTaxNumber,
                          row.donor.donorEmailAddress, qint64(row.receiptCount), DisplayFormats::amountTable(row.total),
                          row.fileName, statusText(row),
                          row.status == Status::created ? DisplayFormats::dateTable(today) : QString(),
                          row.copy ? QStringLiteral("Copy") : QStringLiteral("First issue")},
                         formats);
    }
    const QByteArray bytes = sheet->encode();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw pdf::PdfError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

// The span used in file and folder names, e.g. 2024 gives "2024-2025"; yearLabel shows the same
// year as "2024 / 2025".
QString yearSpan(int taxYear)
{
    return QStringLiteral("%1-%2").arg(taxYear).arg(taxYear + 1);
}

} // namespace

// The distinct tax years of the non-cancelled receipts, newest first; no receipts give an empty
// list.
QList<int> TaxCertificateRun::taxYears(const QList<KVReceipt>& receipts)
{
    QSet<int> years;
    for (const auto& r : receipts) {
        if (!r.isCancelled())
            years.insert(PDFTaxCertificateHelper::getTaxYear(r.receiptDate));
    }
    QList<int> sorted(years.begin(), years.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    return sorted;
}

// Counts every donor with a non-cancelled receipt in the year, even one whose amounts are all
// zero, while the total adds only positive amounts.
TaxCertificateRun::YearSummary TaxCertificateRun::summary(const QList<KVReceipt>& receipts, int taxYear)
{
    YearSummary s;
    QSet<qint64> donors;
    for (const auto& r : receipts) {
        if (r.isCancelled() || PDFTaxCertificateHelper::getTaxYear(r.receiptDate) != taxYear)
            continue;
        donors.insert(r.donorId);
        if (r.receiptAmount > Money()) // 0 or below (older databases) counts in no total
            s.total += r.receiptAmount;
    }
    s.donorCount = int(donors.size());
    return s;
}

QString TaxCertificateRun::yearLabel(int taxYear)
{
    return QStringLiteral("%1 / %2").arg(taxYear).arg(taxYear + 1);
}

QString TaxCertificateRun::defaultFolder(int taxYear)
{
    return PDFHelper::documentsFolder() + QStringLiteral("/18A certificates ") + yearSpan(taxYear);
}

QString TaxCertificateRun::registerFileName(int taxYear)
{
    return QStringLiteral("18A register ") + yearSpan(taxYear) + QStringLiteral(".xlsx");
}

QString TaxCertificateRun::summaryText(const Result& result)
{
    return QStringLiteral("Created %1, skipped %2, failed %3.")
        .arg(result.created)
        .arg(result.skipped)
        .arg(result.failed);
}

// Lines for the failed rows in row order, at most limit of them, then one line for the rest: limit
// 3 with 5 failures gives 3 lines and "and 2 more, listed in the register".
QStringList TaxCertificateRun::failureLines(const Result& result, int limit)
{
    QStringList lines;
    int more = 0;
    for (const Row& row : result.rows) {
        if (row.status != Status::failed)
            continue;
        if (lines.size() >= limit) {
            ++more;
            continue;
        }
        // A reason about the record names its donor already; others (a file that could not be
        // written) get the donor's number in front.
        const QString donor = QStringLiteral("Donor %1").arg(row.donor.donorNumber);
        // The space after the number keeps a reason from donor 45 from passing as one that already
        // names donor 4.
        lines << (row.reason.startsWith(donor + QLatin1Char(' ')) ? row.reason
                                                                  : donor + QStringLiteral(": ") + row.reason);
    }
    if (more > 0)
        lines << QStringLiteral("and %1 more, listed in the register").arg(more);
    return lines;
}

// For each row whose certificate is now in the folder (created, or skipped because it was there),
// the donor, its full path and the receipt list built from that donor's receipts of the year.
QList<TaxCertificateRun::Certificate> TaxCertificateRun::certificatesInFolder(const Result& result,
                                                                              const QList<KVReceipt>& receipts,
                                                                              int taxYear, const QString& folder)
{
    QHash<qint64, QList<KVReceipt>> receiptsOf;
    for (const KVReceipt& r : receipts) {
        if (PDFTaxCertificateHelper::getTaxYear(r.receiptDate) == taxYear)
            receiptsOf[r.donorId].append(r);
    }
    QList<Certificate> certificates;
    for (const Row& row : result.rows) {
        const bool there = row.status == Status::created || row.status == Status::skipped;
        // A row without a donor id has no receipts to look up and is left out; run makes rows only
        // for donors with an id.
        if (there && row.donor.donorId) {
            certificates.append({row.donor, folder + QLatin1Char('/') + row.fileName,
                                 PDFTaxCertificateHelper::buildReceiptsString(row.donor.donorNumber, true,
                                                                              receiptsOf.value(*row.donor.donorId))});
        }
    }
    return certificates;
}

TaxCertificateRun::TaxCertificateRun(KVClient client, QList<KVDonor> donors, QList<KVReceipt> receipts, int taxYear,
                                     QString folder, bool replace, QObject* parent)
    : QObject(parent), _client(std::move(client)), _donors(std::move(donors)), _receipts(std::move(receipts)),
      _taxYear(taxYear), _folder(std::move(folder)), _replace(replace)
{
}

// Only sets the shared flag; run keeps awaiting every submitted job, and those not yet begun
// return at once.
void TaxCertificateRun::cancel()
{
    *_cancelled = true;
}

QCoro::Task<TaxCertificateRun::Result> TaxCertificateRun::run()
{
    // mkpath also succeeds when the folder already exists; an empty folder path is refused before
    // anything is planned.
    if (_folder.isEmpty() || !QDir().mkpath(_folder))
        throw pdf::PdfError(QStringLiteral("The folder cannot be created: %1").arg(_folder));

    struct Plan {
        QHash<qint64, QList<KVReceipt>> receiptsOf;
        QList<Row> rows;
    };
    // Sorting out thousands of donors and receipts is work too: done off the window's thread.
    QFuture<Plan> planning = QtConcurrent::run([donorList = _donors, receiptList = _receipts, year = _taxYear] {
        Plan plan;
        // The year's receipts of each donor, newest first (date, then number), as the receipts
        // table holds them when it makes the yearly certificate.
        for (const auto& r : receiptList) {
            if (!r.isCancelled() && PDFTaxCertificateHelper::getTaxYear(r.receiptDate) == year)
                plan.receiptsOf[r.donorId].append(r);
        }
        // Newest first, with the higher receipt number first on the same date.
        for (auto& list : plan.receiptsOf) {
            std::sort(list.begin(), list.end(), [](const KVReceipt& a, const KVReceipt& b) {
                return a.receiptDate != b.receiptDate ? a.receiptDate > b.receiptDate
                                                      : a.receiptNumber > b.receiptNumber;
            });
        }
        // Donors with no receipt in the year get no row; the stable sort keeps the given order
        // among equal donor numbers.
        QList<KVDonor> donors;
        for (const auto& d : donorList) {
            if (d.donorId && plan.receiptsOf.contains(*d.donorId))
                donors.append(d);
        }
        std::stable_sort(donors.begin(), donors.end(),
                         [](const KVDonor& a, const KVDonor& b) { return a.donorNumber < b.donorNumber; });
        plan.rows.reserve(donors.size());
        for (const auto& d : donors) {
            Row row;
            row.donor = d;
            const QList<KVReceipt>& list = plan.receiptsOf[*d.donorId];
            row.receiptCount = int(list.size());
            row.total = PDFTaxCertificate::total(list);
            // The register's Issue column reads "Copy" when copyLine gives any text for these
            // receipts.
            row.copy = !PDFHelper::copyLine(list, QStringLiteral("english")).isEmpty();
            for (const KVReceipt& r : list) {
                // Receipts without an id are left out of receiptIds.
                if (r.receiptId)
                    row.receiptIds.append(*r.receiptId);
            }
            plan.rows.append(std::move(row));
        }
        return plan;
    });
    Plan plan = co_await planning;
    QHash<qint64, QList<KVReceipt>>& receiptsOf = plan.receiptsOf;
    Result result;
    result.rows = std::move(plan.rows);

    // Faces are registered on this thread once; workers only use them.
    const PdfFaces faces = PDFHelper::loadFaces();
    const std::optional<QImage> logo = co_await PDFHelper::buildLogoDetails(_client);

    // Everything per donor, from the file name to the written file, happens on the workers,
    // so the window only hands out jobs and collects outcomes.
    QThreadPool pool;
    // At least one thread, even if idealThreadCount reports fewer.
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // Jobs are handed to the pool a few at a time as outcomes come in: submitting thousands at
    // once would hold the window's thread for a noticeable moment.
    const qsizetype ahead = 4 * pool.maxThreadCount();
    std::vector<QFuture<Outcome>> jobs(size_t(result.rows.size()));
    qsizetype submitted = 0;
    const auto submitUpTo = [&](qsizetype end) {
        // Stops at the last row, however far end reaches.
        for (; submitted < std::min(end, result.rows.size()); ++submitted) {
            const Row& row = result.rows[submitted];
            Job job{_client, row.donor, receiptsOf[*row.donor.donorId], _taxYear, _folder, _replace, faces,
                    logo,    _cancelled};
            // The pool is local and every job is awaited before run ends, so no job outlives it.
            jobs[size_t(submitted)] = QtConcurrent::run(&pool, [job = std::move(job)] { return makeCertificate(job); });
        }
    };

    const int total = int(result.rows.size());
    Q_EMIT progress(0, total);
    // Outcomes are collected in row order, so a slow job delays progress for later jobs that have
    // already finished; each pass first tops up the queue, then awaits row i.
    for (qsizetype i = 0; i < result.rows.size(); ++i) {
        submitUpTo(i + ahead);
        const Outcome outcome = co_await jobs[size_t(i)];
        Row& row = result.rows[i];
        row.status = outcome.status;
        row.reason = outcome.reason;
        row.fileName = outcome.fileName;
        // A row never tried still gets the file name it would have had, for the register; if the
        // name cannot be made, it stays empty.
        if (row.status == Status::notDone) {
            try {
                row.fileName = PDFTaxCertificate::fileName(row.donor, _taxYear);
            } catch (const std::exception&) {
                // no name to show for a donor that was never tried
            }
        }
        Q_EMIT progress(int(i) + 1, total);
    }

    for (const Row& row : result.rows) {
        result.created += row.status == Status::created;
        result.skipped += row.status == Status::skipped;
        result.failed += row.status == Status::failed;
        // The result counts as cancelled when any row was never tried.
        result.cancelled = result.cancelled || row.status == Status::notDone;
    }
    result.registerPath = _folder + QLatin1Char('/') + registerFileName(_taxYear);
    // Thousands of rows take a while: written off the window's thread too.
    QFuture<QString> written =
        QtConcurrent::run(&pool, [path = result.registerPath, rows = result.rows, today = PDFHelper::today()] {
            try {
                writeRegister(path, QStringLiteral("18A register"), rows, today);
                return QString();
            } catch (const std::exception& e) {
                return QString::fromStdString(e.what());
            }
        });
    const QString failure = co_await written;
    // A failed register throws away the result, though the certificates already written stay in
    // the folder.
    if (!failure.isEmpty())
        throw pdf::PdfError(failure);
    co_return result;
}
