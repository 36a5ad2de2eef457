/*
 * Builds the filtered donor list as a landscape PDF. generatePDF stores its inputs in members,
 * loads the faces and the client's logo, and then assembles one section. That section's body opens
 * with a row holding the logo and the criteria block, followed by the table. buildCriteriaBlock
 * and buildTable read those stored members, so they give meaningful output only after generatePDF
 * has set them. The footer closure holds its own copy of the regular face, so painting pages does
 * not touch the object. The document is saved under a name built from today's date, and the
 * written path is yielded.
 */
#include "pdf/pdf_donor_export.h"

#include "classes/display_formats.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/layout/pdf_document.h"
#include "pdf/widgets/pdf_client_logo.h"

namespace {

const QColor headerFill(4, 54, 83); // #043653

// An absent optional field prints as an empty cell, so every donor row still has all twelve cells.
QString orEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

} // namespace

QCoro::Task<> PDFDonorExport::_buildFonts()
{
    openSansBold = PDFHelper::loadFace(QStringLiteral("OpenSans-Bold.ttf"));
    openSansRegular = PDFHelper::loadFace(QStringLiteral("OpenSans-Regular.ttf"));
    // Every text style in this file derives from `_theme`. The bold face only replaces the face of
    // the values, and the regular face is used only by the footer.
    _theme = PDFHelper::baseThemeText();
    co_return;
}

QCoro::Task<QString> PDFDonorExport::generatePDF(KVDonorFilter criteria, QString searchString,
                                                 QList<KVDonorRedacted> donors, KVClient client)
{
    _criteria = std::move(criteria);
    // The table prints `_donors`, so any donor list the criteria carry is dropped and only their
    // filter fields are kept.
    _criteria.donors.clear();
    _searchString = std::move(searchString);
    _donors = std::move(donors);
    _client = std::move(client);

    // Fonts are loaded before any node is built: the criteria lines take openSansBold through
    // `_theme.withFace`, and the footer closure copies openSansRegular at the moment it is
    // created.
    co_await _buildFonts();
    _logo = co_await PDFHelper::buildLogoDetails(_client);

    pdf::Section section;
    section.orientation = QPageLayout::Landscape;
    section.margins = QMarginsF(30, 30, 30, 30);
    section.footer = [regular = openSansRegular](const pdf::PageContext& context) {
        return PDFHelper().pdfStandardFooter(context, regular);
    };
    // The top block belongs to the first page only: it is the body's first child.
    section.body = {
        pdf::row({PdfClientLogo(_logo, 60).build(), buildCriteriaBlock()}, pdf::MainAlign::SpaceBetween,
                 pdf::CrossAlign::Center),
        pdf::vgap(20),
        buildTable(),
        pdf::vgap(20),
    };

    pdf::Document document;
    document.addSection(std::move(section));
    // The name holds only the day, so two exports made on the same day produce the same file name.
    const QString fileName =
        QStringLiteral("DonorExport-") + DisplayFormats::dateFileName(PDFHelper::today()) + QStringLiteral(".pdf");
    co_return co_await PDFHelper::saveDocument(fileName, document);
}

pdf::NodePtr PDFDonorExport::filterCriteriaText(const QString& label, const QString& value) const
{
    // Label and value are in different faces, so the row aligns them on the baseline. The 2-point
    // gap keeps each label close to its value, while the 8-point gaps in the caller separate the
    // pairs.
    return pdf::row({pdf::text(label, _theme), pdf::hgap(2), pdf::text(value, _theme.withFace(openSansBold))},
                    pdf::MainAlign::Start, pdf::CrossAlign::Baseline);
}

pdf::NodePtr PDFDonorExport::buildCriteriaBlock() const
{
    const pdf::TextStyle label = _theme;
    const pdf::TextStyle value = _theme.withFace(openSansBold);
    // "All" stands for a criterion that is left unset.
    const QString all = QStringLiteral("All");

    const auto line = [&](const QString& caption, const QString& text) {
        // Label and value are in different faces: they share a baseline, not a bottom edge.
        return pdf::row({pdf::text(caption, label), pdf::hgap(8), pdf::text(text, value)}, pdf::MainAlign::Start,
                        pdf::CrossAlign::Baseline);
    };

    const pdf::NodePtr search =
        line(QStringLiteral("Search Results For: "), _searchString.isEmpty() ? QStringLiteral("N/A") : _searchString);
    const pdf::NodePtr filters = pdf::row(
        {
            pdf::text(QStringLiteral("Filtered By: "), label),
            pdf::hgap(8),
            filterCriteriaText(QStringLiteral("Category:"),
                               _criteria.category ? displayText(*_criteria.category) : all),
            pdf::hgap(8),
            filterCriteriaText(QStringLiteral("Status:"), _criteria.status ? displayText(*_criteria.status) : all),
            pdf::hgap(8),
            filterCriteriaText(QStringLiteral("Gender:"), _criteria.gender ? displayText(*_criteria.gender) : all),
            pdf::hgap(8),
            filterCriteriaText(QStringLiteral("Language:"),
                               _criteria.language ? donorLanguageText(*_criteria.language) : all),
            pdf::hgap(8),
            filterCriteriaText(QStringLiteral("SARS Data:"),
                               _criteria.needsAttention ? QStringLiteral("Needs attention") : all),
        },
        pdf::MainAlign::Start, pdf::CrossAlign::Baseline);
    // This is the size of the list the table prints, so the count always equals the number of
    // donor rows.
    const pdf::NodePtr count = line(QStringLiteral("Results Found: "), QString::number(_donors.size()));

    // End alignment right-aligns the three lines. The SpaceBetween row in generatePDF pushes this
    // block to the right edge, with the logo at the left.
    return pdf::column({search, pdf::vgap(3), filters, pdf::vgap(3), count}, pdf::CrossAlign::End);
}

pdf::NodePtr PDFDonorExport::tableCellWithPadding(const QString& text) const
{
    // White text is meant to be read on the dark `headerFill` of the caption row.
    return pdf::text(text, _theme.withColor(Qt::white));
}

pdf::NodePtr PDFDonorExport::buildTable() const
{
    pdf::TableSpec spec;
    // Twelve columns, one per caption below and per cell in _buildRows. Adding a column means
    // changing this count, the captions and the row cells together. fillWidth stretches the
    // content-sized columns across the page.
    spec.columns.assign(12, pdf::TableColumn::content());
    spec.fillWidth = true;
    spec.gridWidth = 1;
    spec.lineColor = Qt::black;
    spec.cellAlign = pdf::CrossAlign::Center;
    // The caption row is pushed first, so it is the one row that `headerRows = 1` marks.
    spec.headerRows = 1;

    pdf::TableRow header;
    for (const char* caption : {"Number", "Category", "Status", "Title", "Initials", "First Name", "Last Name",
                                "Trading Name", "Language", "Gender", "Email Address", "BIrth Date"}) {
        header.cells.push_back(tableCellWithPadding(QString::fromLatin1(caption)));
    }
    header.padding = QMarginsF(5, 5, 5, 5);
    header.fill = headerFill;
    spec.rows.push_back(std::move(header));

    for (pdf::TableRow& row : _buildRows()) {
        spec.rows.push_back(std::move(row));
    }
    return pdf::table(std::move(spec));
}

std::vector<pdf::TableRow> PDFDonorExport::_buildRows() const
{
    const pdf::TextStyle style = _theme;
    std::vector<pdf::TableRow> rows;
    // One row per donor, in the order given.
    rows.reserve(_donors.size());
    for (const KVDonorRedacted& donor : _donors) {
        pdf::TableRow row;
        row.padding = QMarginsF(5, 5, 5, 5);
        // The cell order must match the caption order in buildTable.
        row.cells = {
            pdf::text(QString::number(donor.donorNumber), style),
            pdf::text(displayText(donor.donorCategory), style),
            pdf::text(displayText(donor.donorStatus), style),
            pdf::text(orEmpty(donor.donorTitle), style),
            pdf::text(orEmpty(donor.donorInitials), style),
            pdf::text(orEmpty(donor.donorFirstName), style),
            pdf::text(orEmpty(donor.donorLastName), style),
            pdf::text(orEmpty(donor.donorTradingName), style),
            pdf::text(donorLanguageText(donor.donorLanguage), style),
            pdf::text(displayText(donor.donorGender), style),
            pdf::text(donor.donorEmailAddress, style),
            pdf::text(donor.donorBirthDate ? DisplayFormats::dateTable(*donor.donorBirthDate) : QString(), style),
        };
        rows.push_back(std::move(row));
    }
    return rows;
}
