#pragma once

#include "store/database.h"

#include <QByteArray>
#include <QDate>

namespace dms {

// The dashboard figures of one client over the window of the given month and the eleven
// before it: donorsTotal, donationsTotalAmountPast12Months, donationsPerDonor, activeDonors,
// donationsPerMonth (JSON object text). `dataVersion`, when given, receives the client's data
// version as read with the figures.
QByteArray statisticsJson(store::Database& db, qint64 clientId, QDate today, qint64* dataVersion = nullptr);

} // namespace dms
