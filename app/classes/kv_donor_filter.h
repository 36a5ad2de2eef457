#pragma once

#include "donor_enums.h"
#include "kv_donor_redacted.h"

#include <QList>
#include <QString>
#include <optional>

// The donors screen's filter row: every present criterion must hold; an absent one is "All".
struct KVDonorFilter {
    QList<KVDonorRedacted> donors;
    std::optional<DonorCategory> category;
    std::optional<DonorStatus> status;
    std::optional<DonorGender> gender;
    // A donorLanguages key, compared exactly (case-sensitive).
    std::optional<QString> language;
    // Only donors whose SARS data would fail the return (KVDonorRedacted::needsAttention).
    bool needsAttention = false;
    // Only donors with this answer to direct marketing.
    std::optional<MarketingConsent> consent;

    // The donors that pass every present criterion, in their order in `donors`.
    QList<KVDonorRedacted> filterDonors() const;
    // Whether one donor passes every present criterion (`donors` is not read).
    bool passes(const KVDonorRedacted& donor) const;
    bool hasCriteria() const { return category || status || gender || language || needsAttention || consent; }
};
