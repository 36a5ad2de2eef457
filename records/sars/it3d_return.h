#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The months an IT3(d) return covers: a tax year (March to February) or its first half
// (March to August).
struct It3dPeriod {
    QDate from;
    QDate to;

    // The tax year that ends in February of `endYear`.
    static It3dPeriod taxYear(int endYear);
    static It3dPeriod firstHalf(int endYear);
    // The year in which the period's tax year ends (CCYY in the return).
    int taxYearEnd() const;
    bool contains(const QDateTime& when) const;
};

// What a return is written from: the organisation, the period, and the donors and receipts of
// the client (receipts outside the period or not issued are left out by the writer).
struct It3dInput {
    KVClient client;
    It3dPeriod period;
    QList<KVDonor> donors;
    QList<KVReceipt> receipts;
    bool live = false;
    QDateTime createdAt;
    // 1 to 64 characters, never used for another file.
    QString uniqueFileId;
    QString sourceSystemVersion;
};

// A written return: its file name, its ISO-8859-1 bytes, and its lines as text for the workbook.
struct It3dFile {
    QString fileName;
    QByteArray bytes;
    QStringList lines;
    int recordCount = 0;
    int donorCount = 0;
    int receiptCount = 0;
    Money total;
};

// The IT3(d) third-party return of donations, written in the record layouts of it3d_layout.h.
class It3dReturn {
public:
    // The receipts the return reports: issued (not draft, not cancelled) and dated in the
    // period, in donor number, then date, then receipt number order.
    static QList<KVReceipt> reportedReceipts(const It3dInput& input);
    // The file; call only when It3dReadiness::check finds nothing (names holding "|" or
    // characters ISO-8859-1 cannot carry are refused there, never changed here).
    static It3dFile write(const It3dInput& input);
    static QString fileName(const It3dInput& input);
    // A fresh identifier for `uniqueFileId`.
    static QString newUniqueFileId();

    // Unique numbers stay the same for a record across submissions, so a correction or a
    // deletion can name the original: they come from the service's ids.
    static QString reportingEntityNumber(qint64 clientId);
    static QString donorNumber(qint64 donorId);
    static QString donationNumber(qint64 receiptId);

    // SARS's nature of person codes.
    static const QStringList& natureCodes();
    static bool isNaturalPerson(const QString& natureOfPerson);
    // A natural person by nature of person, or by category while no nature SARS knows is chosen.
    static bool isPerson(const KVDonor& donor);
    // SARS's identity type code for the donor ("001" South African ID ... "007" SA trust); empty
    // when the donor's data name none.
    static QString idTypeCode(const KVDonor& donor);
    // A text as one field: lines joined with ", ", runs of blanks made one.
    static QString fieldText(const QString& text);
    // Cents as Rand with two decimals, no grouping ("1234.50").
    static QString randText(Money amount);
};
