#pragma once

#include "kv_donor.h"
#include "kv_donor_redacted.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

class DonorHelper {
public:
    // donorNumber, first name, last name, trading name and e-mail address joined without a
    // separator; an absent name adds nothing.
    static QString searchKey(const KVDonorRedacted& donor);
    // The match of the donors screen's search field: an empty text (length 0) matches every
    // donor; otherwise the folded key (searchFolded) must contain every word of the folded text,
    // in any order ("thabo mok" finds Thabo Mokoena, "zoe" finds Zoë). A text of blanks only
    // matches every donor.
    static bool isValidFromSearch(const QString& searchText, const QString& searchKey);
    // A text as the search compares it: lower-cased, accents and other marks dropped, letters
    // without a decomposition spelt in plain Latin letters ("ø" as "o", "ß" as "ss"). Each
    // character folds on its own, so a text found in a key is also found in the folded key.
    static QString searchFolded(QStringView text);
    // The folded words of a search text, split at white space; empty for a text of blanks.
    static QStringList searchWords(const QString& searchText);
    // "Donor count: n" when the search text is empty (length 0), else "1 result found" /
    // "n results found".
    static QString buildresultCountString(qsizetype rowCount, const QString& searchText);
    template <typename Rows> static QString buildresultCountString(const Rows& rows, const QString& searchText)
    {
        return buildresultCountString(static_cast<qsizetype>(rows.size()), searchText);
    }
    // Whether `donorNumber` may be used: no donor holds it, or (editing) exactly one does and
    // it is the edited donor itself.
    static bool checkUniqueDonorNumber(const QList<KVDonorRedacted>& donors, qint64 donorNumber,
                                       const std::optional<KVDonor>& donor);

    // Church, company, school and trust: they have a registration number and no person's lines.
    static bool isOrganisation(DonorCategory category);
    // The record as the detail screen and the access-request document show it: label and value
    // in order; an organisation's person lines are left out.
    static QList<std::pair<QString, QString>> detailLines(const KVDonor& donor);
    // "Given, recorded 04 March 2025"; "Not asked" without a date.
    static QString consentText(const KVDonor& donor);
};
