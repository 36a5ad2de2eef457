#include "screens/donors/widgets/donor_table_model.h"

#include "classes/display_formats.h"

DonorTableModel::DonorTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DonorTableModel::setRows(std::shared_ptr<const DonorListIndex> index, QList<qsizetype> positions)
{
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

int DonorTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_positions.size());
}

int DonorTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant DonorTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _positions.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return cellText(donorAt(index.row()), index.column());
    return QVariant();
}

QVariant DonorTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return headerText(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
