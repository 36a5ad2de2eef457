#pragma once

#include "import_columns.h"
#include "import_table.h"
#include "kv_donor.h"
#include "kv_receipt.h"

#include <QHash>
#include <QPair>
#include <QSet>

// What the register holds already: rows naming these are skipped, not added again.
struct ImportRegister {
    QSet<qint64> donorNumbers;
    // (donor number, receipt number)
    QSet<QPair<qint64, qint64>> receipts;
};

struct ImportRow {
    enum class State { good, faulty, existing };
    State state = State::good;
    // Column -> what is wrong with its cell.
    QHash<int, QString> cellProblems;
    // Every message of the row, each led by its field's label, in column order.
    QStringList problems;
    KVDonor donor;     // a donor row
    KVReceipt receipt; // a receipt row; its donor is named by donorNumber
    qint64 donorNumber = 0;
};

struct ImportPreview {
    ImportKind kind = ImportKind::donors;
    ImportTable table;
    QStringList mapping;
    QList<ImportRow> rows; // one per table row
    qsizetype good = 0;
    qsizetype faulty = 0;
    qsizetype existing = 0;
    // Labels of required fields no column is mapped to.
    QStringList missingColumns;
};

// Every row checked with the rules of the donor and receipt forms, before anything is written.
class ImportCheck {
public:
    static ImportPreview run(ImportKind kind, ImportTable table, QStringList mapping, const ImportRegister& known,
                             qint64 clientId);
    // The donor's identity and tax number checks, as (field key, message); the one place that
    // calls them, so that it can follow the donor form's checks.
    static QList<QPair<QString, QString>> donorNumberProblems(const KVDonor& donor);
    // The faulty rows with their cells as read and a last column "Message", to fix and import
    // again (UTF-8 with a byte order mark, which spreadsheet programs read as UTF-8).
    static QByteArray faultyRowsCsv(const ImportPreview& preview);
    // The good rows as JSON arrays of at most `perBatch` records, as the import endpoints take
    // them: donors whole, receipts naming their donor by "donorNumber".
    static QList<QByteArray> batches(const ImportPreview& preview, int perBatch);
};
