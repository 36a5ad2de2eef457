/*
 * Builds the layout nodes for the label/value rows and for the two address blocks placed side by
 * side on a receipt. Each row puts its label at the left edge and a right-aligned value that wraps
 * in the width left over. Both address blocks are wrapped in a box of the same fixed 220-point
 * width, so their position on the page does not depend on how long their texts are.
 */
#include "donor_names.h"
#include "pdf/widgets/pdf_address_contact_block_client.h"
#include "pdf/widgets/pdf_address_contact_block_client_row.h"
#include "pdf/widgets/pdf_address_contact_block_donor.h"
#include "pdf/widgets/pdf_receipt_details_row.h"

using namespace pdf;

namespace {
constexpr qreal blockWidth = 220;

// Fixes the width only; the height follows the content.
NodePtr fixedWidthBlock(NodePtr content)
{
    BoxStyle s;
    s.width = blockWidth;
    return box(std::move(content), s);
}
} // namespace

// The label keeps its natural width. The value is flexible with a loose fit, so it takes at most
// the rest of the row and wraps there instead of pushing the label.
NodePtr PDFAddressContactBlockClientRow::build() const
{
    const TextStyle style{font, 9, Qt::black};
    return row({text(label, style), flexible(text(value, style, Qt::AlignRight), 1, FlexFit::Loose)},
               MainAlign::SpaceBetween, CrossAlign::Start);
}

// The same as the client row, but at 10 points and with a 20-point gap, so a long value never
// touches its label.
NodePtr PDFReceiptDetailsRow::build() const
{
    const TextStyle style{font, 10, Qt::black};
    return row({text(label, style), hgap(20), flexible(text(value, style, Qt::AlignRight), 1, FlexFit::Loose)},
               MainAlign::SpaceBetween, CrossAlign::Start);
}

NodePtr PDFAddressContactBlockClient::build() const
{
    // Only exactly "afrikaans" selects Afrikaans here; any other value, including an empty one,
    // gives English, whereas the donor block falls back to Afrikaans.
    const bool af = language == QLatin1String("afrikaans");
    auto t = [af](const char* english, const char* afrikaans) { return QString::fromUtf8(af ? afrikaans : english); };
    std::vector<NodePtr> lines;
    lines.push_back(text(t("Receipt", "Kwitansie"), TextStyle{boldFont, 13, Qt::black}, Qt::AlignRight));
    auto add = [&](const QString& label, const QString& value, const FontFace& face) {
        lines.push_back(PDFAddressContactBlockClientRow(label, value, face).build());
    };
    // The name row has an empty label, so the name stands right-aligned in bold. Every row is
    // added even when its value is empty, so an absent number still shows its label.
    add(QString(), af ? client.clientName_af : client.clientName, boldFont);
    add(t("Address:", "Adres:"), client.postalAddress, regularFont);
    add(t("Email address:", "E-pos adres:"), client.emailAddress, regularFont);
    add(t("NPO / NPC no:", "NWO / NWM nr:"), client.npoNumber.value_or(QString()), regularFont);
    add(t("PBO no:", "PWO nr:"), client.pboNumber.value_or(QString()), regularFont);
    add(t("Income Tax no:", "Inkomstebelastingnommer:"), client.incomeTaxNumber.value_or(QString()), regularFont);
    add(t("Telephone no:", "Telefoon nr:"), client.telephone, regularFont);
    return fixedWidthBlock(column(std::move(lines), CrossAlign::End));
}

NodePtr PDFAddressContactBlockDonor::build() const
{
    const bool en = language == QLatin1String("english");
    const TextStyle regular{regularFont, 10, Qt::black};
    std::vector<NodePtr> lines;
    lines.push_back(text(DonorNames::receiptBlock(donor), TextStyle{boldFont, 13, Qt::black}));
    lines.push_back(text((en ? QStringLiteral("Donor number: ") : QStringLiteral("Donateur nommer: ")) +
                             QString::number(donor.donorNumber),
                         regular));
    lines.push_back(vgap(10));
    lines.push_back(text(donor.donorPostalAddress, regular));
    lines.push_back(vgap(10));
    // The telephone and e-mail lines appear only when their values are non-empty; the donor number
    // and postal address lines are always present.
    if (donor.donorMobileNumber && !donor.donorMobileNumber->isEmpty())
        lines.push_back(text(QStringLiteral("Tel: ") + *donor.donorMobileNumber, regular));
    if (!donor.donorEmailAddress.isEmpty())
        lines.push_back(
            text((en ? QStringLiteral("Email: ") : QStringLiteral("E-pos: ")) + donor.donorEmailAddress, regular));
    return fixedWidthBlock(column(std::move(lines), CrossAlign::Start));
}
