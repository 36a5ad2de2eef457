#pragma once

#include "donor_enums.h"

#include <QString>

#include <optional>

// Every way a donor's name is written, side by side: the documents and lists were given
// different rules on purpose, and each difference shows here. Works on KVDonor and
// KVDonorRedacted alike.
class DonorNames {
public:
    // A natural person or a parent/guardian gives as a person: named by title, initials and
    // last name, never by a trading name.
    static bool isPerson(DonorCategory c)
    {
        return c == DonorCategory::naturalPerson || c == DonorCategory::parentGuardian;
    }

    // Lists, tables and workbooks: "title initials last-name" for a natural person or a
    // parent/guardian (blanks kept where a part is missing), the trading name otherwise.
    template <class Donor> static QString display(const Donor& d)
    {
        if (isPerson(d.donorCategory))
            return personal(d);
        return d.donorTradingName.value_or(QString());
    }

    // The section 18A certificate's "NAME OF DONOR": the personal name for a person (a natural
    // person or a parent/guardian, who gives as a person), the trading name otherwise.
    template <class Donor> static QString certificate(const Donor& d)
    {
        if (isPerson(d.donorCategory))
            return personal(d);
        return d.donorTradingName.value_or(QString());
    }

    // The address block of a donation receipt: the personal name whatever the category.
    template <class Donor> static QString receiptBlock(const Donor& d) { return personal(d); }

    // Document file names: the name the certificate prints (title and initials only when
    // present, then the last name, for a person), every "/" made "_" so the name stays
    // one path segment; "Donor <number>" when that name is empty, so no part of a file name is
    // ever empty.
    template <class Donor> static QString fileName(const Donor& d)
    {
        QString name;
        if (isPerson(d.donorCategory)) {
            if (d.donorTitle && !d.donorTitle->isEmpty())
                name += *d.donorTitle + QLatin1Char(' ');
            if (d.donorInitials && !d.donorInitials->isEmpty())
                name += *d.donorInitials + QLatin1Char(' ');
            name += d.donorLastName.value_or(QString());
        } else {
            name = d.donorTradingName.value_or(QString());
        }
        if (name.trimmed().isEmpty())
            return QStringLiteral("Donor %1").arg(d.donorNumber);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        return name;
    }

    // True when the certificate has a name to print: the personal name of a natural person
    // (its last name, title or initials), the trading name of anyone else.
    template <class Donor> static bool hasCertificateName(const Donor& d)
    {
        return !certificate(d).trimmed().isEmpty();
    }

private:
    template <class Donor> static QString personal(const Donor& d)
    {
        return d.donorTitle.value_or(QString()) + QLatin1Char(' ') + d.donorInitials.value_or(QString()) +
               QLatin1Char(' ') + d.donorLastName.value_or(QString());
    }
};
