#pragma once

#include "core/nv_network.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>

// The dashboard figures as the backend computes them, kept as the decoded JSON object
// ("donorsTotal", "donationsTotalAmountPast12Months", "donationsPerDonor", "activeDonors",
// "donationsPerMonth", and any other member). Emits changed() when they are replaced.
class StatisticsProvider : public QObject {
    Q_OBJECT
public:
    explicit StatisticsProvider(QObject* parent = nullptr);
    StatisticsProvider(const QString& baseAddress, QObject* parent);

    // Empty until the first successful fetch; replaced as a whole by each fetch.
    const QJsonObject& statistics() const { return _statistics; }
    NVNetwork& network() { return *_network; }

    // Raises on a transport failure, a non-200 reply, or a reply that is not a JSON object;
    // the figures then stay as they were, without notification.
    QCoro::Task<> getStatistics(QString clientIdHash);

Q_SIGNALS:
    void changed();

private:
    NVNetwork* _network;
    QJsonObject _statistics;
};
