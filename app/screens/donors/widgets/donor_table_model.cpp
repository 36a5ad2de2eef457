/*
 * A table model over a shared DonorListIndex whose rows are positions in the index's donor list,
 * so filtering and sorting change only the position list, which setRows swaps in with one model
 * reset. cellText turns each of the eleven columns into text and serves the display, accessible
 * and tooltip roles, and headerText gives the matching headers. widthCandidates picks a few texts
 * per column so widths can be measured without measuring every row.
 */
#include "screens/donors/widgets/donor_table_model.h"

#include "classes/display_formats.h"

#include <algorithm>
#include <vector>

DonorTableModel::DonorTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DonorTableModel::setRows(std::shared_ptr<const DonorListIndex> index, QList<qsizetype> positions)
{
    // The reset around the swap makes attached views drop their old rows before the index and
    // positions change.
    beginResetModel();
    _index = std::move(index);
    _positions = std::move(positions);
    endResetModel();
}

QList<KVDonorRedacted> DonorTableModel::shownDonors() const
{
    QList<KVDonorRedacted> donors;
    donors.reserve(_positions.size());
    for (const qsizetype position : _positions)
        donors.append(_index->donors()[position]);
    return donors;
}

QString DonorTableModel::headerText(int column)
{
    static const QStringList headers{"Number",       "Category", "Status", "Title",         "First Name", "Last Name",
                                     "Trading Name", "Language", "Gender", "Email Address", "Birth Date"};
    // QStringList::value gives an empty header for a column outside the eleven.
    return headers.value(column);
}

QString DonorTableModel::cellText(const KVDonorRedacted& d, int column)
{
    switch (column) {
    case 0:
        return QString::number(d.donorNumber);
    case 1:
        return displayText(d.donorCategory);
    case 2:
        return displayText(d.donorStatus);
    case 3:
        // An absent optional field shows as an empty cell.
        return d.donorTitle.value_or(QString());
    case 4:
        return d.donorFirstName.value_or(QString());
    case 5:
        return d.donorLastName.value_or(QString());
    case 6:
        return d.donorTradingName.value_or(QString());
    case 7:
        return donorLanguageText(d.donorLanguage);
    case 8:
        return displayText(d.donorGender);
    case 9:
        return d.donorEmailAddress;
    case 10:
        return d.donorBirthDate ? DisplayFormats::dateTable(*d.donorBirthDate) : QString();
    default:
        return QString();
    }
}

namespace {
// The longest few texts of one column, by length; proportional fonts make the longest text not
// always the widest, so a few are kept for measuring.
class LongestTexts {
public:
    // The number of longest texts kept per column.
    static constexpr std::size_t kept = 6;

    void offer(qsizetype donor, qsizetype length)
    {
        // Empty texts are never kept; once six are held, a length no longer than the shortest kept
        // one is turned away, so among equal lengths the earlier donor stays.
        if (length == 0 || (_entries.size() == kept && length <= _entries.back().second))
            return;
        // The entry goes before the first shorter one, after any of equal length: with lengths 9,
        // 7, 7 kept, a new 7 goes after both sevens.
        auto at = std::find_if(_entries.begin(), _entries.end(), [&](const auto& e) { return e.second < length; });
        _entries.insert(at, {donor, length});
        // Dropping the last entry keeps the six longest.
        if (_entries.size() > kept)
            _entries.pop_back();
    }
    QStringList texts(const DonorList& donors, int column) const
    {
        QStringList out;
        for (const auto& [donor, length] : _entries)
            out.append(DonorTableModel::cellText(donors[donor], column));
        return out;
    }

private:
    std::vector<std::pair<qsizetype, qsizetype>> _entries; // (donor, length), longest first
};
} // namespace

std::array<QStringList, DonorTableModel::columnTotal> DonorTableModel::widthCandidates(const DonorListIndex& index)
{
    const DonorList& donors = index.donors();
    std::array<QStringList, columnTotal> candidates;
    // The category, status and gender columns get every possible text whatever the donors are, and
    // the language column every language in the index.
    for (const DonorCategory category : allDonorCategories())
        candidates[1].append(displayText(category));
    for (const DonorStatus status : allDonorStatuses())
        candidates[2].append(displayText(status));
    for (const QString& language : index.languages())
        candidates[7].append(donorLanguageText(language));
    for (const DonorGender gender : allDonorGenders())
        candidates[8].append(displayText(gender));
    // With no donors, the number, name, e-mail and birth date columns get no candidates.
    if (donors.isEmpty())
        return candidates;

    // The numbers with the most digits are the largest and the smallest (a sign counts too).
    qint64 smallest = donors.donorNumber(0);
    qint64 largest = smallest;
    std::array<LongestTexts, columnTotal> longest;
    // Dates all have the same length and the digits of the font the same width: a few suffice.
    int dates = 0;
    // Lengths in UTF-8 bytes: near enough to pick the few texts that are measured.
    const std::array<std::pair<int, DonorList::Text>, 5> texts{{{3, DonorList::title},
                                                                {4, DonorList::firstName},
                                                                {5, DonorList::lastName},
                                                                {6, DonorList::tradingName},
                                                                {9, DonorList::emailAddress}}};
    for (qsizetype i = 0; i < donors.size(); ++i) {
        smallest = std::min(smallest, donors.donorNumber(i));
        largest = std::max(largest, donors.donorNumber(i));
        for (const auto& [column, text] : texts)
            longest[std::size_t(column)].offer(i, qsizetype(donors.utf8(i, text).size()));
        // At most four birth dates are collected, the first ones met in list order.
        if (dates < 4) {
            if (const std::optional<QDateTime> birth = donors.birthDate(i)) {
                candidates[10].append(DisplayFormats::dateTable(*birth));
                ++dates;
            }
        }
    }
    candidates[0] = QStringList{QString::number(smallest), QString::number(largest)};
    for (const auto& [column, text] : texts)
        candidates[std::size_t(column)] = longest[std::size_t(column)].texts(donors, column);
    return candidates;
}

int DonorTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a child of a cell, and the table is flat, so it has no rows.
    return parent.isValid() ? 0 : int(_positions.size());
}

int DonorTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant DonorTableModel::data(const QModelIndex& index, int role) const
{
    // Guards against a row beyond the positions, which a view may ask for around a reset.
    if (!index.isValid() || index.row() >= _positions.size())
        return QVariant();
    // The same text serves display, screen readers and tooltips; every other role gets an invalid
    // QVariant.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return cellText(donorAt(index.row()), index.column());
    return QVariant();
}

QVariant DonorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return headerText(section);
    // Vertical headers and other roles fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
}
