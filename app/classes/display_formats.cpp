#include "classes/display_formats.h"

#include <QLocale>
#include <cmath>

namespace {
const QLocale& usLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString groupThousands(const QString& digits) {
    QString out;
    const qsizetype n = digits.size();
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}
} // namespace

QString DisplayFormats::format(double number, int fractionDigits, int minIntegerDigits) {
    if (std::isnan(number)) {
        return QStringLiteral("NaN");
    }
    const bool negative = std::signbit(number) && number != 0.0;
    const double magnitude = std::fabs(number);
    if (std::isinf(magnitude)) {
        return negative ? QStringLiteral("-∞") : QStringLiteral("∞");
    }
    double whole = std::floor(magnitude);
    const double power = std::pow(10.0, fractionDigits);
    // std::round rounds halves away from zero, as the pattern formatter does.
    double fraction = std::round((magnitude - whole) * power);
    if (fraction >= power) {
        whole += 1;
        fraction -= power;
    }
    QString digits = whole == 0 && minIntegerDigits == 0 ? QString()
                                                         : QString::number(whole, 'f', 0);
    QString text = groupThousands(digits);
    if (fractionDigits > 0) {
        text += u'.' + QString::number(qint64(fraction)).rightJustified(fractionDigits, u'0');
    }
    return negative ? u'-' + text : text;
}

QString DisplayFormats::numberGrouped2(double number) { return format(number, 2, 1); }
QString DisplayFormats::numberDocument(double number) { return format(number, 2, 0); }
QString DisplayFormats::numberWhole(double number) { return format(number, 0, 1); }

QString DisplayFormats::amountTable(double amount) { return QStringLiteral("R ") + numberGrouped2(amount); }
QString DisplayFormats::amountDocument(double amount) { return QStringLiteral("R ") + numberDocument(amount); }
QString DisplayFormats::amountWhole(double amount) { return QStringLiteral("R ") + numberWhole(amount); }

QString DisplayFormats::dateTable(const QDate& date) {
    return usLocale().toString(date, QStringLiteral("yyyy/MM/dd"));
}
QString DisplayFormats::dateTable(const QDateTime& dateTime) { return dateTable(dateTime.date()); }

QString DisplayFormats::dateLong(const QDate& date) {
    return usLocale().toString(date, QStringLiteral("dd MMMM yyyy"));
}
QString DisplayFormats::dateLong(const QDateTime& dateTime) { return dateLong(dateTime.date()); }

QString DisplayFormats::dateFileName(const QDate& date) {
    return usLocale().toString(date, QStringLiteral("yyyyMMdd"));
}
QString DisplayFormats::dateFileName(const QDateTime& dateTime) { return dateFileName(dateTime.date()); }
