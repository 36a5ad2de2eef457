#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "money.h"

// One donation of a donor to the client.
struct KVReceipt {
    std::optional<qint64> receiptId;
    std::optional<QString> receiptIdHash;
    qint64 donorId = 0;
    qint64 receiptNumber = 0;
    QDateTime receiptDate;
    Money receiptAmount;
    std::optional<QString> receiptDescription;

    // Throws KVDecodeError when a member is missing or of the wrong JSON type, or the date is
    // malformed. The amount is rounded to the cent; one whose magnitude reaches 10^13 Rand is
    // refused, and so is an amount as text. 0 and negative amounts (from older databases) are
    // read: input checks `Money::isValidReceiptAmount` itself.
    static KVReceipt fromJson(const QJsonObject& object);
    // The 7 members in declaration order; the amount as "100.0", "12.5", "12.34".
    QByteArray toJson() const;

    bool operator==(const KVReceipt&) const = default;
};

size_t qHash(const KVReceipt& receipt, size_t seed = 0);
