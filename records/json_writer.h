#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "money.h"

// Writes JSON text with members in the order they are added (QJsonObject sorts its keys).
// Non-ASCII characters are written as themselves, in UTF-8.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();

    JsonWriter& key(const char* name);
    JsonWriter& value(const QString& text);
    JsonWriter& value(const std::optional<QString>& text);
    JsonWriter& value(qint64 number);
    JsonWriter& value(const std::optional<qint64>& number);
    JsonWriter& value(bool flag);
    // An amount as a JSON number: "100.0", "12.5", "12.34".
    JsonWriter& amount(Money money);
    // A double: the shortest decimal that reads back to it, with a fraction.
    JsonWriter& number(double number);
    JsonWriter& null();
    // Already encoded JSON, inserted as one value.
    JsonWriter& raw(const QByteArray& json);

    const QByteArray& bytes() const { return _out; }
    QByteArray take() { return std::move(_out); }
    void reserve(qsizetype size) { _out.reserve(size); }

    // "100.0", "12.5", "0.30000000000000004": the shortest text that reads back to `number`,
    // always with a fractional part.
    static QByteArray shortestDecimal(double number);

private:
    void separate();
    void appendString(const QString& text);

    QByteArray _out;
    bool _needComma = false;
};
