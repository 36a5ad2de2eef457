#pragma once

#include "kv_donor_redacted.h"

#include <QList>
#include <QString>
#include <QVariant>

class QComboBox;

// One item of a filter drop-down: its label and its value (an invalid QVariant for "All").
struct DonorDropdownItem {
    QString label;
    QVariant value;
};

// The items of the donors screen's four filter drop-downs. Every list begins with "All",
// whose value is absent, so choosing it clears the criterion. Values are the enumeration
// members (as QVariant::fromValue) or the language key.
class DonorDropdownHelper {
public:
    static QList<DonorDropdownItem> getDonorCategoryDropdownMenuItems();
    static QList<DonorDropdownItem> getDonorStatusDropdownMenuItems();
    static QList<DonorDropdownItem> getDonorGenderDropdownMenuItems();
    // One item per distinct non-empty language among `donors`, in order of first occurrence.
    static QList<DonorDropdownItem> getDonorLanguageDropdownMenuItems(const QList<KVDonorRedacted>& donors);
    // The same from the distinct language keys already in that order (DonorListIndex::languages).
    static QList<DonorDropdownItem> languageItems(const QList<QString>& distinctKeys);

    // Replaces the combo box's items (label as text, value as item data).
    static void fill(QComboBox* combo, const QList<DonorDropdownItem>& items);
};
