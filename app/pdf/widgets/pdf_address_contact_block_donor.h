#pragma once

#include "kv_donor.h"
#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

#include <QString>

// The donor's name, number, postal address and contacts, 220 points wide, left-aligned.
// English texts when `language` is exactly "english", Afrikaans otherwise.
class PDFAddressContactBlockDonor {
public:
    PDFAddressContactBlockDonor(QString language, KVDonor donor, pdf::FontFace boldFont, pdf::FontFace regularFont)
        : language(std::move(language)), donor(std::move(donor)), boldFont(std::move(boldFont)),
          regularFont(std::move(regularFont))
    {
    }
    pdf::NodePtr build() const;

    const QString language;
    const KVDonor donor;
    const pdf::FontFace boldFont;
    const pdf::FontFace regularFont;
};
