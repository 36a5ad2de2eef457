#pragma once

#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

#include <QString>

// A label and its value at 9 points, pushed to both edges and aligned at their tops; the value
// is right-aligned and wraps within the width the label leaves.
class PDFAddressContactBlockClientRow {
public:
    PDFAddressContactBlockClientRow(QString label, QString value, pdf::FontFace font)
        : label(std::move(label)), value(std::move(value)), font(std::move(font))
    {
    }
    pdf::NodePtr build() const;

    const QString label;
    const QString value;
    const pdf::FontFace font;
};
