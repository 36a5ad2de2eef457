#pragma once

#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

#include <QString>

// A label and its value at 10 points, pushed to both edges and aligned at their tops, at least
// 20 points apart; the value is right-aligned and wraps within the width left.
class PDFReceiptDetailsRow {
public:
    PDFReceiptDetailsRow(QString label, QString value, pdf::FontFace font)
        : label(std::move(label)), value(std::move(value)), font(std::move(font))
    {
    }
    pdf::NodePtr build() const;

    const QString label;
    const QString value;
    const pdf::FontFace font;
};
