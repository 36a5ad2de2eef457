#pragma once

#include "pdf/layout/pdf_layout.h"

#include <QByteArray>
#include <QIODevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <vector>

namespace pdf {

// What a page header or footer is told when it is built for one page.
struct PageContext {
    int pageNumber = 1; // from 1
    int pageCount = 1;  // pages of the whole document
};

using PageBuilder = std::function<NodePtr(const PageContext&)>;

// A run of A4 pages with one orientation and margins. Its body is a column that flows
// across as many pages as it needs: a child that does not fit on the rest of a page moves to
// the next one, a table is split between its rows (repeating its header rows), a page break
// node starts a new page. On each page the flexible children of the body share the height left
// over. A gap that does not fit ends the page; a child kept with the next (keep()) moves on
// with it. Header and footer are built anew for every page once the page count is known.
struct Section {
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{30, 30, 30, 30};
    PageBuilder header; // may be empty
    PageBuilder footer; // may be empty
    std::vector<NodePtr> body;
    // For one-page forms: a first page (the body up to its first page break) that is at most
    // this fraction too tall is painted that much smaller, so it stays on one page. Beyond
    // that it continues on the next page at full size. 0: never.
    qreal maxShrink = 0;
};

// One PDF: lays out every section first (to learn the page count), then paints.
// Page size is A4; QPdfWriter rounds it to 595 x 842 points.
class Document {
public:
    void addSection(Section section) { _sections.push_back(std::move(section)); }
    void setTitle(const QString& title) { _title = title; }
    // A long document is painted in parts on two threads unless told otherwise (a caller that
    // keeps both cores busy itself).
    void setPaintOnOneThread(bool one) { _oneThread = one; }

    // Lays out and paints the document; throws PdfError when it cannot be painted.
    QByteArray render() const;
    // The same, written to `device` as it is painted (a long document is not held in memory).
    void render(QIODevice& device) const;
    // The number of pages the last render() produced.
    int pageCount() const { return _lastPageCount; }

    // The A4 page in points as the writer produces it, for the given orientation.
    static QSizeF pageSize(QPageLayout::Orientation orientation);

private:
    std::vector<Section> _sections;
    QString _title;
    bool _oneThread = false;
    mutable int _lastPageCount = 0;
};

} // namespace pdf
