// Figures for the donors screen's per-keystroke rebuild and for decoding the client's receipts.
// Prints a markdown table of medians; run a Release or RelWithDebInfo build.
#include "classes/donor_helper.h"
#include "classes/donor_list_index.h"
#include "classes/kv_donor_filter.h"
#include "classes/kv_donor_sort.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/receipt_list_decoder.h"
#include "core/local_time_zone.h"
#include "core/nv_network.h"
#include "donor_reply.h"
#include "json_writer.h"
#include "nv_helper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {
using bench_data::donorReply;
// Results from --receipts-only and --index-only are added here so that the measured work has an
// observable result.
qsizetype sink_global = 0;

// CPU time of this thread: the build machine is shared, and wall time there measures the
// neighbours as much as the code.
double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are combined into fractional milliseconds.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU time of the whole process (every thread).
double processMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs the body `runs` times, timing each run with the thread's CPU clock. After sorting it takes
// the entry at index size / 2, so 5 runs give the third smallest. runs must be at least 1.
double medianMs(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadMs();
        body();
        times.push_back(threadMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The service's form: every member of KVReceipt, most receipts issued, a few drafts.
QByteArray receiptReply(int n)
{
    // The fixed seed makes every run build the same bytes, so that timings from different runs
    // compare.
    QRandomGenerator rng(11);
    QByteArray reply = "[";
    for (int i = 0; i < n; ++i) {
        // Days are limited to 1..28 so that every month is valid, and years fall in 2015..2024.
        const QDateTime date(QDate(2015 + rng.bounded(10), 1 + rng.bounded(12), 1 + rng.bounded(28)), QTime(0, 0),
                             Qt::LocalTime);
        KVReceipt r;
        r.receiptId = i + 1;
        // The id is i × 7919 in hex, padded to eight digits: for i = 1, 7919 = 0x1eef gives
        // "r00001eef".
        r.receiptIdHash = QString("r%1").arg(i * 7919, 8, 16, QChar('0'));
        r.donorId = rng.bounded(100000);
        r.receiptNumber = i + 1;
        r.receiptDate = date;
        // Amounts above 0, as the records require.
        r.receiptAmount =
            Money::fromCents(rng.bounded(2) ? qint64(rng.bounded(9999) + 1) * 100 : qint64(rng.bounded(999999) + 1));
        // Two draws in three give a receipt a description.
        if (rng.bounded(3))
            r.receiptDescription = QString("Monthly donation");
        // One receipt in twenty is a draft, and only issued receipts get an issuedAt, one day
        // after the date.
        const bool draft = rng.bounded(20) == 0;
        r.receiptStatus = QString(draft ? "draft" : "issued");
        if (!draft)
            r.issuedAt = date.addDays(1);
        if (i > 0)
            reply += ',';
        reply += r.toJson();
    }
    reply += ']';
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    LocalTimeZone::readOnce(); // as the application does
    QCoreApplication app(argc, argv);
    // 100,000 donors and 100,000 receipts: the sizes the goals in the printed table refer to.
    const int donorsN = 100000;
    const int receiptsN = 100000;
    std::printf("Machine: %d cores (nproc), Qt %s\n\n", QThread::idealThreadCount(), qVersion());

    // The first of three modes that each print only the machine line and exit early.
    if (app.arguments().contains("--receipts-only")) {
        // For a profiler: only the receipts' decode and sort, from the reply bytes.
        const QByteArray bytes = receiptReply(receiptsN);
        for (int i = 0; i < 10; ++i) {
            QList<KVReceipt> receipts = decodeReceiptListUtf8(bytes);
            ReceiptProvider::sortByDate(receipts);
            sink_global += receipts.size();
        }
        return 0;
    }

    // ---- (a) the donors screen: filter + sort + search + count per keystroke ----
    const QString donorText = QString::fromUtf8(donorReply(donorsN));
    const QList<KVDonorRedacted> donors = DonorProvider::decodeDonorList(donorText);
    // The index is held through a raw pointer because the timed body rebuilds it on every run. The
    // first delete is of null, the last index built stays for the keystroke loop, and it is freed
    // just before main returns.
    DonorListIndex* indexPtr = nullptr;
    // This mode returns while indexPtr is still null.
    if (app.arguments().contains("--index-only")) {
        for (int i = 0; i < 5; ++i) {
            DonorListIndex index(donors);
            sink_global += index.donors().size();
        }
        return 0;
    }
    const double buildMs = medianMs(5, [&] {
        delete indexPtr;
        indexPtr = new DonorListIndex(donors);
    });
    const DonorListIndex& index = *indexPtr;

    // A user typing "smi", a sort change and a filter, each one rebuild of the table rows.
    struct Step {
        KVDonorFilter filter;
        SortBySelections sort;
        QString text;
    };
    // `none` is the empty value-initialised filter, and `persons` narrows the list to active
    // natural persons.
    const KVDonorFilter none{};
    KVDonorFilter persons{};
    persons.category = DonorCategory::naturalPerson;
    persons.status = DonorStatus::active;
    const std::vector<Step> steps{
        {none, SortBySelections::donorNumberAscending, ""},
        {none, SortBySelections::donorNumberAscending, "s"},
        {none, SortBySelections::donorLastNameAscending, "sm"},
        {none, SortBySelections::donorLastNameAscending, "smi"},
        {persons, SortBySelections::donorFirstNameAscending, "smi"},
        {none, SortBySelections::donorTradingNameAscending, ""},
        {persons, SortBySelections::donorLastNameAscending, ""},
    };
    std::vector<double> keystrokeTimes;
    qsizetype sink = 0;
    // 15 rounds × 7 steps give 105 samples; after sorting, index 52 is the median and the last
    // entry is the worst.
    for (int round = 0; round < 15; ++round) {
        for (const Step& step : steps) {
            const double start = threadMs();
            // select returns row positions into the index rather than donor copies, and the count
            // string is built from those positions.
            const QList<qsizetype> rows = index.select(step.filter, step.sort, step.text);
            const QString count = DonorHelper::buildresultCountString(rows, step.text);
            keystrokeTimes.push_back(threadMs() - start);
            sink += rows.size() + count.size();
        }
    }
    std::sort(keystrokeTimes.begin(), keystrokeTimes.end());
    const double keystrokeMs = keystrokeTimes[keystrokeTimes.size() / 2];
    const double keystrokeWorstMs = keystrokeTimes.back();

    // The same rebuild with the plain tools on fresh copies (what the index replaces).
    const double plainMs = medianMs(5, [&] {
        KVDonorFilter f = persons;
        // The whole donor list is copied into the filter on each run, so the copy is part of this
        // reference time.
        f.donors = donors;
        QList<KVDonorRedacted> shown;
        for (const auto& d : KVDonorSort::sortDonors(SortBySelections::donorLastNameAscending, f.filterDonors())) {
            // Each sorted donor is tested against "smi" through its search key; only matches count
            // toward the result.
            if (DonorHelper::isValidFromSearch("smi", DonorHelper::searchKey(d))) {
                shown << d;
            }
        }
        sink += DonorHelper::buildresultCountString(shown, "smi").size();
    });

    // Prints a median of 9 runs for each step, then exits before the receipts part.
    if (app.arguments().contains("--steps")) {
        for (const Step& step : steps) {
            const double ms = medianMs(9, [&] {
                const QList<qsizetype> rows = index.select(step.filter, step.sort, step.text);
                sink += DonorHelper::buildresultCountString(rows, step.text).size();
            });
            std::printf("step sort=%d text='%s' filter=%d: %.2f ms\n", int(step.sort), qPrintable(step.text),
                        int(step.filter.hasCriteria()), ms);
        }
        return 0;
    }

    // ---- (b) the client's receipts: decode + sort vs the JSON reader alone ----
    const QByteArray receiptBytes = receiptReply(receiptsN);
    const QByteArray contentType = "application/json; charset=utf-8";
    // The floor: the JSON reader alone, building no KVReceipt records.
    const double parseOnlyMs = medianMs(7, [&] {
        const QJsonDocument doc = QJsonDocument::fromJson(receiptBytes);
        sink += doc.array().size();
    });
    // The bytes are decoded to text once, outside the timing, so decodeSortMs leaves the UTF-8
    // conversion out; fullMs puts it back in.
    const QString receiptText = NVNetwork::decodeBody(receiptBytes, contentType);
    const double decodeSortMs = medianMs(7, [&] {
        QList<KVReceipt> receipts = decodeReceiptList(receiptText);
        ReceiptProvider::sortByDate(receipts);
        sink += receipts.size();
    });
    const double fullMs = medianMs(7, [&] {
        QList<KVReceipt> receipts = decodeReceiptList(NVNetwork::decodeBody(receiptBytes, contentType));
        ReceiptProvider::sortByDate(receipts);
        sink += receipts.size();
    });

    // The application's road (reply bytes, two threads on a long reply) in wall time, each round
    // side by side with the JSON document reader, so that a neighbour's load weighs on both.
    std::vector<double> readerWall, decodeWall, ratios, decodeCpu;
    // Each round times the reader and then the decoder back to back, and the ratio is taken per
    // round, so load that changes between rounds affects both halves of the ratio.
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer wall;
        wall.start();
        {
            const QJsonDocument doc = QJsonDocument::fromJson(receiptBytes);
            sink += doc.array().size();
        }
        readerWall.push_back(wall.nsecsElapsed() / 1e6);
        // Process CPU time is used here so that work done on any thread of the decode counts,
        // unlike threadMs.
        const double cpuStart = processMs();
        wall.restart();
        {
            QList<KVReceipt> receipts = decodeReceiptListUtf8(receiptBytes);
            ReceiptProvider::sortByDate(receipts);
            sink += receipts.size();
        }
        decodeWall.push_back(wall.nsecsElapsed() / 1e6);
        decodeCpu.push_back(processMs() - cpuStart);
        ratios.push_back(decodeWall.back() / readerWall.back());
    }
    // Takes its vector by value, so sorting never reorders the rounds. The median of the ratios
    // need not equal the ratio of the medians.
    auto middle = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };

    std::printf("| Measure | Median | Goal |\n|---|---|---|\n");
    std::printf("| donors screen rebuild per keystroke (filter + sort + search + count, %d donors, store index) | %.2f "
                "ms (worst %.2f ms) | <= 16 ms |\n",
                donorsN, keystrokeMs, keystrokeWorstMs);
    std::printf("| same rebuild with the plain tools on fresh copies (last-name sort, filter, \"smi\") | %.2f ms | "
                "(reference) |\n",
                plainMs);
    std::printf("| store index build, once per donor list refresh | %.2f ms | (once per refresh) |\n", buildMs);
    std::printf("| QJsonDocument::fromJson alone, %d receipts (%.1f MB) | %.2f ms | (floor) |\n", receiptsN,
                receiptBytes.size() / 1e6, parseOnlyMs);
    std::printf("| decode + sort %d receipts from the reply text | %.2f ms = %.2fx the reader | <= 1.5x |\n", receiptsN,
                decodeSortMs, decodeSortMs / parseOnlyMs);
    std::printf("| the same including the UTF-8 decoding of the reply bytes | %.2f ms = %.2fx | (reference) |\n",
                fullMs, fullMs / parseOnlyMs);
    std::printf("| the same straight from the reply bytes (decodeReceiptListUtf8; wall, rounds side by side with "
                "the reader: %.2f ms against %.2f ms; CPU of all threads %.2f ms) | %.2fx (median of the rounds' "
                "ratios) | <= 0.5x |\n",
                middle(decodeWall), middle(readerWall), middle(decodeCpu), middle(ratios));
    delete indexPtr;
    // Returning a value that depends on sink keeps every accumulated result live; the exit code is
    // 1 only if the sum happens to be 42.
    return sink == 42 ? 1 : 0;
}
