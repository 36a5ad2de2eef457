#pragma once

// What the layout engine's sources share among themselves; documents include pdf_layout.h.
// The engine by concern: pdf_layout.cpp (nodes without content: gaps, keeps, page breaks),
// pdf_layout_text.cpp (texts and their caches), pdf_layout_rows.cpp (rows, columns and
// flexible children), pdf_layout_boxes.cpp (boxes, images, rules), pdf_layout_table.cpp.

#include "pdf/layout/pdf_layout.h"

class QPaintDevice;

namespace pdf {

// Text is measured on an image at 72 dpi, the resolution the PDF is painted at, so one
// point is one device unit on both.
QPaintDevice* measureDevice();

// A width no text or table reaches: measuring at it gives the natural size.
constexpr qreal unbounded = 1e6;

} // namespace pdf
