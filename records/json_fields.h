#pragma once

// Strict readers of one member of a decoded JSON object, shared by the records' fromJson.
// A required member that is missing, null or of another JSON type throws KVDecodeError;
// an optional one may be missing or null.

#include "decode_error.h"
#include "donor_enums.h"
#include "money.h"
#include "nv_helper.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>

namespace json_fields {

[[noreturn]] inline void fail(QLatin1StringView key, const char* why)
{
    throw KVDecodeError(std::string(key.data(), key.size()) + ": " + why);
}

// JSON integers only: the JSON reader keeps whole numbers as integers, fractions as doubles.
inline bool isInteger(const QJsonValue& v)
{
    return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong;
}

inline QJsonValue member(const QJsonObject& o, QLatin1StringView key)
{
    return o.value(key);
}

inline QString requiredText(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (!v.isString()) {
        fail(key, "text required");
    }
    return v.toString();
}

inline std::optional<QString> optionalText(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        fail(key, "text or null required");
    }
    return v.toString();
}

inline qint64 requiredInteger(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (!isInteger(v)) {
        fail(key, "integer required");
    }
    return v.toInteger();
}

inline std::optional<qint64> optionalInteger(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!isInteger(v)) {
        fail(key, "integer or null required");
    }
    return v.toInteger();
}

inline bool requiredBool(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (!v.isBool()) {
        fail(key, "true or false required");
    }
    return v.toBool();
}

// Absent or null reads as false.
inline bool optionalBool(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull()) {
        return false;
    }
    if (!v.isBool()) {
        fail(key, "true, false or null required");
    }
    return v.toBool();
}

inline double requiredNumber(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = member(o, key);
    if (!v.isDouble()) {
        fail(key, "number required");
    }
    return v.toDouble();
}

// A stored receipt amount: a JSON number rounded to the cent, below 10^13 Rand in magnitude.
// Older databases hold 0 and negative amounts; a list shows them, only input refuses them.
inline Money requiredReceiptAmount(const QJsonObject& o, QLatin1StringView key)
{
    const auto amount = Money::fromRand(requiredNumber(o, key));
    if (!amount) {
        fail(key, "amount below 10^13 Rand required");
    }
    return *amount;
}

inline QDateTime parseDateTime(QLatin1StringView key, const QString& text)
{
    try {
        return NVHelper::dateTimeFromMySQLDateTime(text);
    } catch (const std::exception& e) {
        fail(key, e.what());
    }
}

inline QDateTime requiredDateTime(const QJsonObject& o, QLatin1StringView key)
{
    return parseDateTime(key, requiredText(o, key));
}

inline std::optional<QDateTime> optionalDateTime(const QJsonObject& o, QLatin1StringView key)
{
    const auto text = optionalText(o, key);
    if (!text) {
        return std::nullopt;
    }
    return parseDateTime(key, *text);
}

template <typename E, typename FromName> E requiredEnum(const QJsonObject& o, QLatin1StringView key, FromName fromName)
{
    const auto value = fromName(requiredText(o, key));
    if (!value) {
        fail(key, "names no member");
    }
    return *value;
}

// "marketingConsent": absent or null reads as not asked.
inline MarketingConsent optionalMarketingConsent(const QJsonObject& o)
{
    const QLatin1StringView key("marketingConsent");
    if (!optionalText(o, key)) {
        return MarketingConsent::notAsked;
    }
    return requiredEnum<MarketingConsent>(o, key, marketingConsentFromName);
}

} // namespace json_fields
