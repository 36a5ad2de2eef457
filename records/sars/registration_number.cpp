/*
 * Checks the written form of company and trust registration numbers with anchored regular
 * expressions, then checks the year the match captured against firstYear and the caller's current
 * year. Each check returns the first message that applies, or an empty string.
 */
#include "sars/registration_number.h"

#include <QRegularExpression>

namespace {

// The oldest registrations still in the register date from the nineteenth century.
constexpr int firstYear = 1800;

bool plausibleYear(const QString& digits, int currentYear)
{
    // The captured group is always four digits, so toInt cannot fail here; "0999" gives 999 and is
    // refused.
    const int year = digits.toInt();
    return year >= firstYear && year <= currentYear;
}

} // namespace

QString RegistrationNumber::companyProblem(QStringView number, int currentYear)
{
    // For example "2015/123456/07" matches with year 2015; any extra character, missing slash or
    // short group makes it a format error instead.
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})/[0-9]{6}/[0-9]{2}$"));
    const auto match = form.match(number.toString());
    if (!match.hasMatch())
        return QStringLiteral("A company registration number is written YYYY/NNNNNN/NN");
    if (!plausibleYear(match.captured(1), currentYear))
        return QStringLiteral("This registration number's year must lie between %1 and %2")
            .arg(firstYear)
            .arg(currentYear);
    return QString();
}

QString RegistrationNumber::trustProblem(QStringView number, int currentYear)
{
    // Accepts IT, an optional space, one to six digits, a slash, a four-digit year, then
    // optionally an upper-case office letter as "(T)", "/T" or " T"; "IT 1234/2015 T" passes, a
    // lower-case "it" does not.
    static const QRegularExpression form(QStringLiteral("^IT ?[0-9]{1,6}/([0-9]{4})(?:\\([A-Z]\\)|/[A-Z]| [A-Z])?$"));
    const auto match = form.match(number.toString());
    if (!match.hasMatch())
        return QStringLiteral("A trust number is written like IT1234/2015 (an office letter may follow: "
                              "IT1234/2015(T))");
    if (!plausibleYear(match.captured(1), currentYear))
        return QStringLiteral("This trust number's year must lie between %1 and %2").arg(firstYear).arg(currentYear);
    return QString();
}
