#pragma once

#include <QDateTime>
#include <QString>

// Conversions between date-times and the backend's date-time text "yyyy-MM-dd HH:mm:ss"
// (local time, no zone, no fraction).
class NVHelper {
public:
    static QString dateTimeToMySQLDateTime(const QDateTime& dateTime);

    // Reads the six numbers of the backend text and builds a local date-time, carrying values
    // beyond their range into the next unit (month 13 is January of the next year).
    // Throws std::out_of_range when a part is missing (no blank, fewer than three pieces) and
    // std::invalid_argument when a piece is not a decimal integer.
    static QDateTime dateTimeFromMySQLDateTime(const QString& text);
};
