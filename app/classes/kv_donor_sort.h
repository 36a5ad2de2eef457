#pragma once

#include "kv_donor_redacted.h"

class DonorList;

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The sort segments of the donors screen, in their order; every order is ascending.
enum class SortBySelections {
    donorNumberAscending,
    donorFirstNameAscending,
    donorLastNameAscending,
    donorTradingNameAscending,
};

class KVDonorSort {
public:
    // A sorted copy; `donors` is left as it was. Names compare upper-cased, code unit by code
    // unit; donors without the name (absent or empty) come last. Equal keys keep no defined order.
    static QList<KVDonorRedacted> sortDonors(SortBySelections selection, const QList<KVDonorRedacted>& donors);

    // The same order as positions into `donors`. Each distinct name is upper-cased and compared
    // once; donors are then placed by the rank of their name.
    static std::vector<qsizetype> order(SortBySelections selection, const QList<KVDonorRedacted>& donors);
    // The same over the lean list, reading its UTF-8 texts without a record per donor.
    static std::vector<qsizetype> order(SortBySelections selection, const DonorList& donors);

    // The segment labels: "Donor Number", "First Name", "Last Name", "Trading Name".
    static QString label(SortBySelections selection);
    static const QList<SortBySelections>& allSelections();

    // The name a name order reads; nullptr for donorNumberAscending.
    static const std::optional<QString>* sortName(const KVDonorRedacted& donor, SortBySelections selection);
    // The upper-cased key of a name (language-independent full mapping: "ß" becomes "SS"), or
    // an empty text when the name is absent or empty.
    static QString upperKey(const std::optional<QString>& name);
    // <0, 0, >0: empty keys after all others, else by UTF-16 code units.
    static int compareKeys(const QString& a, const QString& b);
};
