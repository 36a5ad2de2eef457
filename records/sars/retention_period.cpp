/*
 * Works out tax-year ends and from them the last day a record must be kept, counting whole tax
 * years.
 */
#include "retention_period.h"

QDate RetentionPeriod::taxYearEnd(QDate day)
{
    // For example 2024-03-01 gives 2025, while 2024-02-10 gives 2024-02-29.
    const int endYear = day.month() >= 3 ? day.year() + 1 : day.year();
    return QDate(endYear, 3, 1).addDays(-1);
}

std::optional<QDate> RetentionPeriod::keepUntil(std::optional<QDate> youngestReceipt)
{
    if (!youngestReceipt) {
        return std::nullopt;
    }
    // From one end of February to another: a leap year's 29th counts.
    const int endYear = taxYearEnd(*youngestReceipt).year() + years;
    return QDate(endYear, 3, 1).addDays(-1);
}

bool RetentionPeriod::hasEnded(std::optional<QDate> youngestReceipt, QDate today)
{
    const auto until = keepUntil(youngestReceipt);
    return !until || today > *until;
}
