#pragma once

#include "it3d_return.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One thing that would make SARS reject the IT3(d) return.
struct It3dProblem {
    // Absent for the organisation's own settings.
    std::optional<qint64> donorId;
    std::optional<qint64> receiptId;
    // Who or what: the organisation's name, the donor's name and number, or the receipt.
    QString subject;
    QString message;

    bool operator==(const It3dProblem&) const = default;
};

// What blocks the return for a period: the organisation's settings, then each donor with a
// reported receipt, then each reported receipt. Empty when the return can be written.
class It3dReadiness {
public:
    static QList<It3dProblem> check(const It3dInput& input);
    // What is wrong with the organisation's own data for the return.
    static QStringList organisationProblems(const KVClient& client);
    // What is wrong with one donor's data for the return.
    static QStringList donorProblems(const KVDonor& donor);
    // The list as plain lines ("subject: message"), for a terminal.
    static QString describe(const QList<It3dProblem>& problems);
};
