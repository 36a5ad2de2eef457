#pragma once

#include "donor_enums.h"

#include <QString>

#include <optional>

// Every way a donor's name is written, side by side: the documents and lists were given
// different rules on purpose, and each difference shows here. Works on KVDonor and
// KVDonorRedacted alike.
class DonorNames {
public:
    // Lists, tables and workbooks: "title initials last-name" for a natural person or a
    // parent/guardian (blanks kept where a part is missing), the trading name otherwise.
    template <class Donor> static QString display(const Donor& d)
    {
        if (d.donorCategory == DonorCategory::naturalPerson || d.donorCategory == DonorCategory::parentGuardian)
            return personal(d);
        return d.donorTradingName.value_or(QString());
    }

    // The section 18A certificate's "NAME OF DONOR": the personal name for a person (a natural
    // person or a parent/guardian, who gives as a person), the trading name otherwise.
    template <class Donor> static QString certificate(const Donor& d)
    {
        if (d.donorCategory == DonorCategory::naturalPerson || d.donorCategory == DonorCategory::parentGuardian)
            return personal(d);
        return d.donorTradingName.value_or(QString());
    }

    // The address block of a donation receipt: the personal name whatever the category.
    template <class Donor> static QString receiptBlock(const Donor& d) { return personal(d); }

    // Document file names: the trading name of a company or trust (none when it has none),
    // otherwise title and initials, each only when present, and the last name; every "/"
    // becomes "_" so the name stays one path segment.
    template <class Donor> static std::optional<QString> fileName(const Donor& d)
    {
        QString name;
        if (d.donorCategory == DonorCategory::company || d.donorCategory == DonorCategory::trust) {
            if (!d.donorTradingName)
                return std::nullopt;
            name = *d.donorTradingName;
        } else {
            if (d.donorTitle && !d.donorTitle->isEmpty())
                name += *d.donorTitle + QLatin1Char(' ');
            if (d.donorInitials && !d.donorInitials->isEmpty())
                name += *d.donorInitials + QLatin1Char(' ');
            name += d.donorLastName.value_or(QString());
        }
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        return name;
    }

private:
    template <class Donor> static QString personal(const Donor& d)
    {
        return d.donorTitle.value_or(QString()) + QLatin1Char(' ') + d.donorInitials.value_or(QString()) +
               QLatin1Char(' ') + d.donorLastName.value_or(QString());
    }
};
