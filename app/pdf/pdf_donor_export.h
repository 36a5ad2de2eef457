#pragma once

#include "classes/kv_donor_filter.h"
#include "donor_enums.h"
#include "kv_client.h"
#include "kv_donor_redacted.h"

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

// The donor list as the donors screen shows it: a heading with the search text, the
// criteria and the count, then one landscape table over as many pages as it needs.
// One object serves one export.
class PDFDonorExport {
public:
    // Builds the document and saves it as "DonorExport-<today as yyyyMMdd>.pdf" in the documents
    // folder; yields the written path. `donors` is printed as given, in its order.
    // `criteria` names what chose the donors (its own `donors` is not read).
    QCoro::Task<QString> generatePDF(KVDonorFilter criteria, QString searchString, QList<KVDonorRedacted> donors,
                                     KVClient client);

    // The three right-aligned lines of the heading.
    pdf::NodePtr buildCriteriaBlock() const;
    // One label and value pair of the "Filtered By: " line.
    pdf::NodePtr filterCriteriaText(const QString& label, const QString& value) const;
    // The framed table: header row (repeated on every page) and one row per donor.
    pdf::NodePtr buildTable() const;

private:
    QCoro::Task<> _buildFonts();
    std::vector<pdf::TableRow> _buildRows() const;
    pdf::NodePtr tableCellWithPadding(const QString& text) const;

    KVDonorFilter _criteria;
    QString _searchString;
    KVClient _client;
    QList<KVDonorRedacted> _donors;
    std::optional<QImage> _logo;
    pdf::FontFace openSansBold;
    pdf::FontFace openSansRegular;
    pdf::TextStyle _theme; // the document theme's default text: Helvetica (Liberation Sans), 6 points
};
