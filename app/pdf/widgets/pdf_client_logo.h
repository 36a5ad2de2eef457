#pragma once

#include "pdf/layout/pdf_layout.h"

#include <QImage>
#include <optional>

// The client's logo in a box `height` points high, scaled to fit with its aspect ratio kept and
// centred in the space it is given; without a logo an empty box of that height.
class PdfClientLogo {
public:
    PdfClientLogo(std::optional<QImage> logo, qreal height) : logo(std::move(logo)), height(height) {}
    pdf::NodePtr build() const { return pdf::image(logo, height); }

    const std::optional<QImage> logo;
    const qreal height;
};
