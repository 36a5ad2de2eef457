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
    // "cash" or "inKind"; absent means cash. For in kind the amount is the value.
    std::optional<QString> donationKind;
    std::optional<QString> inKindDescription;
    std::optional<QString> valuationBasis;
    // "draft", "issued" or "cancelled"; absent (an older service) reads as issued.
    std::optional<QString> receiptStatus;
    std::optional<QString> cancelReason;
    std::optional<qint64> replacesReceiptId;
    // When the first document was made for it (absent for a draft, and for receipts stored before
    // the service kept it): later documents are copies of that one.
    std::optional<QDateTime> issuedAt;

    bool isInKind() const { return donationKind == QLatin1String("inKind"); }
    bool isCancelled() const { return receiptStatus == QLatin1String("cancelled"); }
    bool isIssued() const { return !receiptStatus || *receiptStatus == QLatin1String("issued"); }

    // Throws KVDecodeError when a member is missing or of the wrong JSON type, or the date is
    // malformed. The amount is rounded to the cent; one whose magnitude reaches 10^13 Rand is
    // refused, and so is an amount as text. 0 and negative amounts (from older databases) are
    // read: input checks `Money::isValidReceiptAmount` itself.
    static KVReceipt fromJson(const QJsonObject& object);
    // The 14 members in declaration order; the amount as "100.0", "12.5", "12.34".
    QByteArray toJson() const;

    bool operator==(const KVReceipt&) const = default;
};

size_t qHash(const KVReceipt& receipt, size_t seed = 0);
