/*
 * Tests donors against a KVDonorFilter's optional criteria: passes() checks one donor, and
 * filterDonors() keeps the passing donors of `donors` in their order.
 */
#include "classes/kv_donor_filter.h"

bool KVDonorFilter::passes(const KVDonorRedacted& d) const
{
    // Each clause holds when its criterion is absent or matches; needsAttention set to false
    // imposes nothing.
    return (!category || d.donorCategory == *category) && (!status || d.donorStatus == *status) &&
           (!gender || d.donorGender == *gender) && (!language || d.donorLanguage == *language) &&
           (!needsAttention || d.needsAttention) && (!consent || d.marketingConsent == *consent);
}

QList<KVDonorRedacted> KVDonorFilter::filterDonors() const
{
    // With no criterion set, the list is returned whole without testing each donor.
    if (!hasCriteria()) {
        return donors; // a copy; the list's storage is shared until either side changes
    }
    QList<KVDonorRedacted> result;
    for (const KVDonorRedacted& d : donors) {
        if (passes(d)) {
            result.append(d);
        }
    }
    return result;
}
