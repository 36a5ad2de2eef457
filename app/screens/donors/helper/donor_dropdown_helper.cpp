/*
 * Builds the item lists for the donor filter drop-downs and loads them into combo boxes. The
 * enumeration lists come from one template that puts an "All" item with an invalid QVariant first
 * and then adds each member with its display text. The language list is built from the donors, or
 * from distinct keys already collected, and leaves out empty keys. fill replaces a combo box's
 * items with its signals blocked.
 */
#include "screens/donors/helper/donor_dropdown_helper.h"

#include "donor_enums.h"

#include <QComboBox>
#include <QSet>

namespace {
template <typename Enum> QList<DonorDropdownItem> withAll(const std::vector<Enum>& members)
{
    QList<DonorDropdownItem> items{{QStringLiteral("All"), QVariant()}};
    for (const Enum member : members)
        items.append({displayText(member), QVariant::fromValue(member)});
    return items;
}
} // namespace

QList<DonorDropdownItem> DonorDropdownHelper::getDonorCategoryDropdownMenuItems()
{
    return withAll(allDonorCategories());
}

QList<DonorDropdownItem> DonorDropdownHelper::getDonorStatusDropdownMenuItems()
{
    return withAll(allDonorStatuses());
}

QList<DonorDropdownItem> DonorDropdownHelper::getDonorGenderDropdownMenuItems()
{
    return withAll(allDonorGenders());
}

QList<DonorDropdownItem> DonorDropdownHelper::getDonorLanguageDropdownMenuItems(const QList<KVDonorRedacted>& donors)
{
    // keys keeps the order of first occurrence while the set only answers membership, so languages
    // "en", "af", "en" give the keys en, af.
    QList<QString> keys;
    QSet<QString> seen;
    for (const KVDonorRedacted& donor : donors) {
        if (!seen.contains(donor.donorLanguage)) {
            seen.insert(donor.donorLanguage);
            keys.append(donor.donorLanguage);
        }
    }
    return languageItems(keys);
}

QList<DonorDropdownItem> DonorDropdownHelper::languageItems(const QList<QString>& distinctKeys)
{
    QList<DonorDropdownItem> items{{QStringLiteral("All"), QVariant()}};
    for (const QString& key : distinctKeys) {
        // An empty language gets no item of its own, so donors without a language are reached only
        // through "All".
        if (!key.isEmpty())
            items.append({donorLanguageText(key), key});
    }
    return items;
}

void DonorDropdownHelper::fill(QComboBox* combo, const QList<DonorDropdownItem>& items)
{
    // With signals blocked, clear() and each addItem() emit no index-change signals, so handlers
    // connected to the combo do not run on the half-filled list.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const DonorDropdownItem& item : items)
        combo->addItem(item.label, item.value);
}
