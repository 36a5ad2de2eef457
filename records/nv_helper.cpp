#include "nv_helper.h"

#include <QLocale>
#include <QStringView>
#include <stdexcept>

namespace {

qint64 parseDecimal(QStringView piece)
{
    // An optional sign, then ASCII digits only: "07" is 7, "09.5" and "" are refused.
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) {
        negative = piece[i] == u'-';
        ++i;
    }
    if (i == piece.size() || piece.size() - i > 12) {
        throw std::invalid_argument("not a decimal integer");
    }
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9') {
            throw std::invalid_argument("not a decimal integer");
        }
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

} // namespace

QString NVHelper::dateTimeToMySQLDateTime(const QDateTime& dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

QDateTime NVHelper::dateTimeFromMySQLDateTime(const QString& text)
{
    const auto halves = QStringView(text).split(u' ');
    if (halves.size() < 2) {
        throw std::out_of_range("date-time text has no time part");
    }
    const auto date = halves[0].split(u'-');
    const auto time = halves[1].split(u':');
    if (date.size() < 3 || time.size() < 3) {
        throw std::out_of_range("date-time text has too few parts");
    }
    const qint64 year = parseDecimal(date[0]);
    const qint64 month = parseDecimal(date[1]);
    const qint64 day = parseDecimal(date[2]);
    const qint64 hour = parseDecimal(time[0]);
    const qint64 minute = parseDecimal(time[1]);
    const qint64 second = parseDecimal(time[2]);
    // The text form has four digits of year; any other year could not be written back.
    if (year < 1 || year > 9999) {
        throw std::out_of_range("date-time text has a year outside 1 to 9999");
    }

    // Fast path for the text the backend writes.
    if (month >= 1 && month <= 12 && day >= 1 && day <= 28 && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
        second >= 0 && second < 60) {
        return QDateTime(QDate(int(year), int(month), int(day)), QTime(int(hour), int(minute), int(second)),
                         Qt::LocalTime);
    }
    // Carry out-of-range values the way calendar arithmetic does.
    const QDate first = QDate(int(year), 1, 1).addMonths(int(month - 1)).addDays(day - 1);
    if (!first.isValid()) {
        throw std::out_of_range("date-time text out of range");
    }
    // A time of day in range is kept as written: adding seconds from midnight would move it
    // across a daylight-saving change of that day.
    const bool timeInRange = hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
    const QDateTime carried =
        timeInRange ? QDateTime(first, QTime(int(hour), int(minute), int(second)), Qt::LocalTime)
                    : QDateTime(first, QTime(0, 0), Qt::LocalTime).addSecs(hour * 3600 + minute * 60 + second);
    if (!carried.isValid() || carried.date().year() < 1 || carried.date().year() > 9999) {
        throw std::out_of_range("date-time text out of range");
    }
    return carried;
}
