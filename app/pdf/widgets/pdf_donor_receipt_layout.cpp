/*
 * Builds the single A4 page of a donation receipt as one Section and names its PDF file. The page
 * body runs top to bottom: logo, an optional copy line, the donor and client address blocks side
 * by side, the framed receipt details ending in a grey amount band, a signature on the right, and,
 * when the client has a PBO number, a declaration at the bottom. A grey italic footer is attached
 * to every page. Everything that differs between English and Afrikaans comes in through
 * DonorReceiptTexts, so one layout serves both languages.
 */
#include "pdf/widgets/pdf_donor_receipt_layout.h"

#include "classes/display_formats.h"
#include "pdf/widgets/pdf_address_contact_block_client.h"
#include "pdf/widgets/pdf_address_contact_block_donor.h"
#include "pdf/widgets/pdf_client_logo.h"
#include "pdf/widgets/pdf_receipt_details_row.h"

using namespace pdf;

namespace {
// Shared grey of the details frame border and of the amount band, so the two read as one shape.
const QColor lightGrey(0xBD, 0xBD, 0xBD);
const QColor footerGrey(0x9E, 0x9E, 0x9E);
} // namespace

Section buildDonorReceiptSection(const KVClient& client, const KVDonor& donor, const KVReceipt& receipt,
                                 const std::optional<QImage>& logo, const PdfFaces& faces,
                                 const DonorReceiptTexts& texts)
{
    const TextStyle regular10{faces.openSansRegular, 10, Qt::black};
    const TextStyle bold11{faces.openSansBold, 11, Qt::black};

    // Receipt details: the rows, then the grey amount band whose bottom corners follow the frame.
    std::vector<NodePtr> rows{
        PDFReceiptDetailsRow(texts.receiptNumberLabel, QString::number(receipt.receiptNumber), faces.openSansRegular)
            .build(),
        PDFReceiptDetailsRow(texts.dateLabel, texts.dateValue, faces.openSansRegular).build()};
    // A missing description and an empty one both leave the row out; the receipt number and date
    // rows are always present.
    if (receipt.receiptDescription && !receipt.receiptDescription->isEmpty())
        rows.push_back(
            PDFReceiptDetailsRow(texts.descriptionLabel, *receipt.receiptDescription, faces.openSansRegular).build());
    // For an in-kind receipt both rows are always added, and a missing description or valuation
    // basis shows as a blank value beside its label.
    if (receipt.isInKind()) {
        rows.push_back(PDFReceiptDetailsRow(texts.inKindLabel, receipt.inKindDescription.value_or(QString()),
                                            faces.openSansRegular)
                           .build());
        rows.push_back(PDFReceiptDetailsRow(texts.valuationLabel, receipt.valuationBasis.value_or(QString()),
                                            faces.openSansRegular)
                           .build());
    }

    BoxStyle band;
    band.fill = lightGrey;
    // Only the bottom corners are rounded, with the same 5-point radius as the frame, so the band
    // fills the frame's lower curve without sticking out.
    band.radii = Radii::bottom(5);
    band.padding = QMarginsF(5, 5, 5, 5);
    band.expand = true;
    NodePtr amountBand = box(row({text(texts.amountLabel, bold11), hgap(20),
                                  text(DisplayFormats::amountDocument(receipt.receiptAmount), bold11, Qt::AlignRight)},
                                 MainAlign::SpaceBetween, CrossAlign::Center),
                             band);
    BoxStyle frame;
    frame.borderWidth = 1;
    frame.borderColor = lightGrey;
    frame.radii = Radii::all(5);
    frame.expand = true;
    // The padding goes around the rows only, so the amount band sits flush against the frame's
    // sides and bottom.
    NodePtr details =
        box(column({padded(column(std::move(rows), CrossAlign::Stretch), QMarginsF(5, 5, 5, 5)), amountBand},
                   CrossAlign::Stretch),
            frame);

    // A rule with the signer's line centred under it, pushed to the right edge of the page.
    NodePtr signature =
        row({column({rule(150, 1, 16), text(texts.signaturePrefix + client.clientName,
                                            TextStyle{faces.openSansBold, 10, Qt::black}, Qt::AlignHCenter)},
                    CrossAlign::Center)},
            MainAlign::End);

    Section section;
    section.orientation = QPageLayout::Portrait;
    section.margins = QMarginsF(30, 30, 30, 30);
    // The empty vgap keeps the body list the same shape when there is no copy line. The donor
    // block is indented 40 points, and the flexSpace between the blocks pushes the client block to
    // the right margin. The trailing flexSpace takes all spare height, so the declaration, when
    // added, sits at the foot of the page.
    section.body = {
        row({PdfClientLogo(logo, 95).build()}, MainAlign::Center),
        texts.copyLine.isEmpty() ? vgap(0) : text(texts.copyLine, bold11, Qt::AlignHCenter),
        row({hgap(40),
             PDFAddressContactBlockDonor(texts.language, donor, faces.openSansBold, faces.openSansRegular).build(),
             flexSpace(),
             PDFAddressContactBlockClient(texts.language, client, faces.openSansBold, faces.openSansRegular).build()},
            MainAlign::Start, CrossAlign::Start),
        vgap(50),
        details,
        vgap(100),
        signature,
        flexSpace(),
    };
    // An empty PBO number still carries the declaration; only an absent one drops it.
    if (client.pboNumber)
        section.body.push_back(column({padded(rule(std::nullopt, 1, 10), QMarginsF(100, 0, 100, 0)),
                                       text(texts.declaration, regular10, Qt::AlignHCenter)},
                                      CrossAlign::Center));
    const QString footer = texts.footerPrefix + PDFHelper::footerWebAddress();
    const FontFace italic = faces.openSansItalic;
    // The lambda captures the footer text and font by value because it runs for each page after
    // this function and its arguments are gone.
    section.footer = [footer, italic](const PageContext&) {
        return column({vgap(15), text(footer, TextStyle{italic, 10, footerGrey}, Qt::AlignHCenter)},
                      CrossAlign::Center);
    };
    return section;
}

// For receipt 123 of donor "Smith" the name is "123-Smith-" plus the receipt date as
// DisplayFormats::dateFileName writes it, plus ".pdf". Only a language of exactly "afrikaans"
// inserts "-af" before ".pdf"; any other value gives the English name.
QString donorReceiptFileName(const KVDonor& donor, const KVReceipt& receipt, const QString& language)
{
    const QString suffix = language == QLatin1String("afrikaans") ? QStringLiteral("-af") : QString();
    return QString::number(receipt.receiptNumber) + QLatin1Char('-') + PDFHelper().buildDonorName(donor) +
           QLatin1Char('-') + DisplayFormats::dateFileName(receipt.receiptDate) + suffix + QStringLiteral(".pdf");
}
