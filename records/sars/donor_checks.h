#pragma once

#include "kv_donor.h"

#include <QList>
#include <QString>

// One problem of a donor record: the member it concerns (its JSON name, "donorIDNumber") and
// what to tell the user.
struct DonorProblem {
    QString field;
    QString message;

    bool operator==(const DonorProblem&) const = default;
};

// The one set of rules for a donor's SARS data: the donor form, the service, the detail
// screen, "Needs attention" and the IT3(d) readiness list all ask here.
class DonorChecks {
public:
    enum Scope {
        // What refuses a save: numbers that are there and wrong, an unknown nature of person.
        capture,
        // Also what the IT3(d) return needs and the record lacks: a missing tax, ID or
        // registration number, nature of person, ID type, country or address, and a stored
        // ID type or country that is not one of the list's.
        sarsReturn,
    };

    // Every problem of `donor`, in the order of the form's fields; empty when there is none.
    // `today` bounds the years of registration numbers.
    static QList<DonorProblem> problems(const KVDonor& donor, Scope scope, const QDate& today);
    static QList<DonorProblem> problems(const KVDonor& donor, Scope scope);
};
