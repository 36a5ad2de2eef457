#include "classes/donor_helper.h"

QString DonorHelper::searchKey(const KVDonorRedacted& d)
{
    QString key = QString::number(d.donorNumber);
    for (const std::optional<QString>* part : {&d.donorFirstName, &d.donorLastName, &d.donorTradingName}) {
        if (*part) {
            key += **part;
        }
    }
    key += d.donorEmailAddress;
    return key;
}

bool DonorHelper::isValidFromSearch(const QString& searchText, const QString& searchKey)
{
    if (searchText.isEmpty()) {
        return true;
    }
    return searchKey.toLower().contains(searchText.toLower().trimmed());
}

QString DonorHelper::buildresultCountString(qsizetype rowCount, const QString& searchText)
{
    if (searchText.isEmpty()) {
        return QStringLiteral("Donor count: ") + QString::number(rowCount);
    }
    if (rowCount == 1) {
        return QStringLiteral("1 result found");
    }
    return QString::number(rowCount) + QStringLiteral(" results found");
}

bool DonorHelper::checkUniqueDonorNumber(const QList<KVDonorRedacted>& donors, qint64 donorNumber,
                                         const std::optional<KVDonor>& donor)
{
    const KVDonorRedacted* holder = nullptr;
    int holders = 0;
    for (const KVDonorRedacted& d : donors) {
        if (d.donorNumber == donorNumber) {
            holder = &d;
            ++holders;
        }
    }
    if (holders == 0) {
        return true;
    }
    if (!donor || holders > 1) {
        return false;
    }
    return donor->donorId && holder->donorId == *donor->donorId;
}
