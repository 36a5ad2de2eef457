#pragma once

#include <QLatin1StringView>
#include <vector>

// The IT3(d) record layouts: each record's type code and its fields in file order. The writer
// fills fields by name, so a new layout version is an edit of this table (and of
// `it3dLayoutVersion`) alone. docs/sars-it3d.md says which entries are confirmed and which are
// assumptions.
struct It3dRecordLayout {
    QLatin1StringView type;
    std::vector<QLatin1StringView> fields;
};

namespace it3d {
inline constexpr QLatin1StringView layoutVersion("4.0.0D-10");
inline constexpr QLatin1StringView dataType("I3D");

const It3dRecordLayout& header();           // GH
const It3dRecordLayout& submittingEntity(); // SE
const It3dRecordLayout& reportingEntity();  // RE
const It3dRecordLayout& donor();            // DE
const It3dRecordLayout& donation();         // DR
const It3dRecordLayout& trailer();          // T
} // namespace it3d
