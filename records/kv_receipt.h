#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One donation of a donor to the client.
struct KVReceipt {
    std::optional<qint64> receiptId;
    std::optional<QString> receiptIdHash;
    qint64 donorId = 0;
    qint64 receiptNumber = 0;
    QDateTime receiptDate;
    double receiptAmount = 0.0;
    std::optional<QString> receiptDescription;

    // Throws KVDecodeError when a member is missing or of the wrong JSON type, or the date is
    // malformed. A whole-number amount becomes the equal double; an amount as text is refused.
    static KVReceipt fromJson(const QJsonObject& object);
    // The 7 members in declaration order; the amount as its shortest decimal with a fraction.
    QByteArray toJson() const;

    bool operator==(const KVReceipt&) const = default;
};

size_t qHash(const KVReceipt& receipt, size_t seed = 0);
