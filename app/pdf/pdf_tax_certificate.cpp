/*
 * Builds the section 18A tax certificate. generatePDF checks the inputs, loads the faces and the
 * logo, and calls render. render stores everything in members, lays out the form from _buildBody
 * and, for a yearly certificate, adds a page break and _buildSchedule, then yields the rendered
 * bytes with their file name. The `_...Text` helpers read those members, so they are valid only
 * after render's assignments. total, problem, donorName and fileName are static and need no
 * object. render runs checkInputs again, so it is guarded even when called without generatePDF.
 */
#include "pdf/pdf_tax_certificate.h"

#include "classes/display_formats.h"
#include "classes/helper/amount_helper.h"
#include "donor_names.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/layout/pdf_document.h"
#include "pdf/widgets/pdf_client_logo.h"
#include "sars/nature_of_person.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace pdf;

namespace {
const QColor footerGrey(0x9E, 0x9E, 0x9E);

// A text the user typed, cut to fit the donation form's lines; the schedule of a yearly
// certificate lists it whole.
QString fitted(const QString& text, int characters)
{
    // simplified() collapses line breaks and runs of spaces into single spaces before counting.
    // With 90 characters allowed, a 120-character text keeps its first 89 characters, trims
    // trailing spaces, and adds one closing character, so the result is at most 90 characters.
    const QString single = text.simplified();
    if (single.size() <= characters)
        return single;
    return single.left(characters - 1).trimmed() + QChar(0x2026);
}

TableRow tableRow(std::vector<NodePtr> cells)
{
    TableRow r;
    r.cells = std::move(cells);
    return r;
}

// A fixed row height is a minimum: the donation form's lines of underscores wrap in a
// half-width cell, and the cell grows rather than spill over its neighbours.
BoxStyle cellStyle(std::optional<qreal> height, Qt::Alignment childAlign)
{
    // All form cells share a 1-point border and 5-point padding. A height of nullopt lets the cell
    // size to its content.
    BoxStyle s;
    s.borderWidth = 1;
    s.padding = QMarginsF(5, 5, 5, 5);
    s.height = height;
    s.expand = true;
    s.childAlign = childAlign;
    return s;
}
} // namespace

Money PDFTaxCertificate::total(const QList<KVReceipt>& receipts)
{
    // For amounts 100, 0 and -20 the sum is 100.
    Money sum;
    for (const auto& r : receipts) {
        if (r.receiptAmount > Money()) // 0 or below (older databases) counts in no total
            sum += r.receiptAmount;
    }
    return sum;
}

QString PDFTaxCertificate::problem(const KVDonor& donor)
{
    // An empty string means there is nothing to report; checkInputs tests exactly that.
    if (DonorNames::hasCertificateName(donor))
        return QString();
    // The field named depends on the category: the last name for a person and the trading name
    // otherwise, matching what DonorNames looks for.
    const QString field = DonorNames::isPerson(donor.donorCategory) ? QStringLiteral("the last name")
                                                                    : QStringLiteral("the trading name");
    // The message names the donor number, the category's display text and the empty field, so the
    // user knows which record to edit.
    return QStringLiteral("Donor %1 (%2): %3 is empty \u2014 add it in the donor's details")
        .arg(donor.donorNumber)
        .arg(displayText(donor.donorCategory), field);
}

namespace {
// Only what the certificate cannot do without stops it: receipts, and a name to print. Every
// other field may be absent and then prints as empty.
void checkInputs(const KVDonor& donor, const QList<KVReceipt>& receipts)
{
    // Receipts are checked first, so a donor with no receipts and no name reports the missing
    // receipts.
    if (receipts.isEmpty())
        throw PdfError(QStringLiteral("A tax certificate needs at least one receipt."));
    if (const QString why = PDFTaxCertificate::problem(donor); !why.isEmpty())
        throw CertificateDataError(why);
}
} // namespace

QCoro::Task<QString> PDFTaxCertificate::generatePDF(KVClient client, KVDonor donor, QList<KVReceipt> receipts,
                                                    bool yearly)
{
    // Inputs are checked before the logo is awaited, so bad input fails before any loading.
    checkInputs(donor, receipts);
    const PdfFaces faces = PDFHelper::loadFaces();
    std::optional<QImage> logo = co_await PDFHelper::buildLogoDetails(client);
    const Rendered rendered =
        render(std::move(client), std::move(donor), std::move(receipts), yearly, faces, std::move(logo));
    // render has already produced the bytes and the name; this only writes them to disk.
    co_return co_await PDFHelper::saveBytes(rendered.fileName, rendered.bytes);
}

QString PDFTaxCertificate::fileName(const KVDonor& donor, int taxYear, std::optional<qint64> receiptNumber)
{
    // A tax year y gives "18A-<number>-<name>-y-(y+1)".
    QString name = QStringLiteral("18A-%1-%2-%3-%4")
                       .arg(donor.donorNumber)
                       .arg(PDFHelper().buildDonorName(donor))
                       .arg(taxYear)
                       .arg(taxYear + 1);
    // Only a per-receipt certificate appends a number, that of the first receipt, so certificates
    // for different receipts in one year get different names.
    if (receiptNumber)
        name += QLatin1Char('-') + QString::number(*receiptNumber);
    return PDFHelper::safeFileName(name + QStringLiteral(".pdf"));
}

PDFTaxCertificate::Rendered PDFTaxCertificate::render(KVClient client, KVDonor donor, QList<KVReceipt> receipts,
                                                      bool yearly, const PdfFaces& faces, std::optional<QImage> logo)
{
    // The `_receipts.first()` calls below rely on this check having rejected an empty list.
    checkInputs(donor, receipts);
    _client = std::move(client);
    _donor = std::move(donor);
    _receipts = std::move(receipts);
    _isYearly = yearly;
    // The copy line is derived once here; the title box shows it only when it is non-empty.
    _copyLine = PDFHelper::copyLine(_receipts, QStringLiteral("english"));
    openSansBold = faces.openSansBold;
    openSansItalic = faces.openSansItalic;
    openSansRegular = faces.openSansRegular;
    _logo = std::move(logo);

    Document document;
    Section section;
    section.orientation = QPageLayout::Portrait;
    section.margins = QMarginsF(20, 20, 20, 20);
    // A one-page form: data that needs more than the page (a total in three lines of words, an
    // organisation name of 100 characters, five-line addresses, all at once) is set up to 15%
    // smaller rather than spill over; a 10-point line stays above 8.5 points.
    section.maxShrink = 0.15;
    section.body = _buildBody();
    // A yearly certificate keeps the form on page one and starts the schedule of donations on a
    // new page.
    if (_isYearly) {
        section.body.push_back(pageBreak());
        for (auto& n : _buildSchedule())
            section.body.push_back(std::move(n));
    }
    const QString footer = QStringLiteral("Generated by ") + PDFHelper::footerWebAddress();
    const FontFace italic = openSansItalic;
    // The footer closure holds copies of the text and the face, not a reference to the object.
    section.footer = [footer, italic](const PageContext&) {
        return column({vgap(10), text(footer, TextStyle{italic, 10, footerGrey}, Qt::AlignHCenter)},
                      CrossAlign::Center);
    };
    document.addSection(std::move(section));

    // The tax year and the receipt number come from the first receipt in the list as given, not
    // from the sorted schedule order.
    const QString name = fileName(_donor, PDFTaxCertificateHelper::getTaxYear(_receipts.first().receiptDate),
                                  _isYearly ? std::nullopt : std::optional<qint64>(_receipts.first().receiptNumber));
    return Rendered{name, document.render()};
}

NodePtr PDFTaxCertificate::_label(const QString& line) const
{
    // 10-point regular black, the size the form rows use for their captions.
    return text(line, TextStyle{openSansRegular, 10, Qt::black});
}

NodePtr PDFTaxCertificate::_value(const QString& value) const
{
    return text(value, TextStyle{openSansRegular, 10, Qt::black});
}

NodePtr PDFTaxCertificate::_twoCellRow(NodePtr label, NodePtr value, std::optional<qreal> height,
                                       Qt::Alignment valueAlign) const
{
    // Rows of a given height keep both cells equally high, also when one grows.
    return row({flexible(box(std::move(label), cellStyle(height, Qt::AlignTop))),
                flexible(box(std::move(value), cellStyle(height, valueAlign)))},
               MainAlign::Start, height ? CrossAlign::Stretch : CrossAlign::Center);
}

QString PDFTaxCertificate::_receiptNumberText() const
{
    return PDFTaxCertificateHelper::buildReceiptsString(_donor.donorNumber, _isYearly, _receipts);
}

QString PDFTaxCertificate::_taxYearText() const
{
    const int y = PDFTaxCertificateHelper::getTaxYear(_receipts.first().receiptDate);
    // A start year y prints as "y / y+1", with y taken by the helper from the first receipt's
    // date.
    return QStringLiteral("%1 / %2").arg(y).arg(y + 1);
}

QString PDFTaxCertificate::donorName(const KVDonor& donor)
{
    return DonorNames::certificate(donor);
}

QString PDFTaxCertificate::_donorNameText() const
{
    return donorName(_donor);
}

QString PDFTaxCertificate::_natureText() const
{
    // A donor stored before natures of person were kept shows its category.
    const QString nature = _donor.natureOfPerson.value_or(QString());
    // An absent or empty nature of person falls back to the category's display text.
    return nature.isEmpty() ? displayText(_donor.donorCategory) : NatureOfPerson::text(nature);
}

QString PDFTaxCertificate::_identityText() const
{
    // A non-person shows the registration number alone.
    if (!DonorNames::isPerson(_donor.donorCategory))
        return _donor.donorIDNumber;
    QStringList document;
    // For a person, the ID type and country of issue are each trimmed and appended only when
    // non-blank. For example, number N with type T and no country gives "N (T)".
    for (const std::optional<QString>& part : {_donor.donorIDType, _donor.countryOfIssue}) {
        if (part && !part->trimmed().isEmpty())
            document << part->trimmed();
    }
    if (document.isEmpty())
        return _donor.donorIDNumber;
    return _donor.donorIDNumber + QStringLiteral(" (") + document.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString PDFTaxCertificate::_donorNumberText() const
{
    // The number is zero-padded to at least 7 digits, so 42 prints as "0000042". A longer number
    // prints whole.
    return QStringLiteral("%1").arg(_donor.donorNumber, 7, 10, QLatin1Char('0'));
}

QString PDFTaxCertificate::_totalText() const
{
    // This uses the same total() as the form, so the schedule's total always matches the
    // certificate's.
    return DisplayFormats::amountDocument(total(_receipts));
}

std::vector<NodePtr> PDFTaxCertificate::_buildBody() const
{
    const TextStyle regular9{openSansRegular, 9, Qt::black};
    const TextStyle regular10{openSansRegular, 10, Qt::black};
    const TextStyle bold11{openSansBold, 11, Qt::black};
    const TextStyle italic10{openSansItalic, 10, Qt::black};

    // 1. Head box: name, then logo | numbers | postal address in three equal parts.
    std::vector<NodePtr> numbers{
        text(QStringLiteral("NPO: ") + _client.npoNumber.value_or(QString()), regular9, Qt::AlignHCenter),
        text(QStringLiteral("PBO: ") + _client.pboNumber.value_or(QString()), regular9, Qt::AlignHCenter)};
    // NPO and PBO always print, even with nothing after the label. The income tax line appears
    // only when it is set and non-empty.
    if (_client.incomeTaxNumber && !_client.incomeTaxNumber->isEmpty())
        numbers.push_back(text(QStringLiteral("Income Tax: ") + *_client.incomeTaxNumber, regular9, Qt::AlignHCenter));
    numbers.push_back(text(QStringLiteral("Tel: ") + _client.telephone, regular9, Qt::AlignHCenter));
    numbers.push_back(text(QStringLiteral("Email: ") + _client.emailAddress, regular9, Qt::AlignHCenter));
    BoxStyle headStyle = cellStyle(std::nullopt, Qt::AlignTop);
    // The 100-point height is a minimum, since cellStyle lets the box expand.
    headStyle.height = 100;
    NodePtr head = box(column({text(_client.clientName, bold11, Qt::AlignHCenter), vgap(5),
                               row({flexible(row({PdfClientLogo(_logo, 70).build()})),
                                    flexible(column(std::move(numbers), CrossAlign::Center)),
                                    flexible(text(_client.postalAddress, regular9, Qt::AlignRight))},
                                   MainAlign::Start, CrossAlign::Center)},
                              CrossAlign::Center),
                       headStyle);

    // 2. Title box, as wide as its wrapped declaration.
    BoxStyle titleStyle;
    titleStyle.borderWidth = 1;
    titleStyle.padding = QMarginsF(5, 5, 5, 5);
    NodePtr title =
        box(column({text(QStringLiteral("TAX CERTIFICATE"), bold11, Qt::AlignHCenter),
                    _copyLine.isEmpty() ? vgap(0) : text(_copyLine, bold11, Qt::AlignHCenter),
                    text(QStringLiteral("Issued under section 18A of the Income Tax Act 58 of 1962. The "
                                        "donation received below will be used exclusively for the objects of ") +
                             _client.clientName +
                             QStringLiteral(" in carrying out public benefit activities approved under "
                                            "section 18A."),
                         regular10, Qt::AlignHCenter)},
                   CrossAlign::Center),
            titleStyle);

    auto twoLines = [&](const QString& first, const QString& second, qreal secondSize) {
        // Only the second line's size varies; the form passes 9 for the hint under NATURE OF DONOR
        // and 10 elsewhere.
        return column({text(first, regular10), text(second, regular10.withSize(secondSize))});
    };
    auto flexRow = [&](NodePtr label, NodePtr value, Qt::Alignment valueAlign) {
        // Both cells fill the row's share of the height left on the page.
        return flexible(row({flexible(box(std::move(label), cellStyle(std::nullopt, Qt::AlignTop))),
                             flexible(box(std::move(value), cellStyle(std::nullopt, valueAlign)))},
                            MainAlign::Start, CrossAlign::Stretch));
    };

    QString address = _donor.donorPhysicalAddress.trimmed();
    // Any line break convention becomes ", ", so "1 Road\r\nTown" prints as "1 Road, Town".
    address.replace(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")), QStringLiteral(", "));
    // The telephone number is preferred; the mobile number is used when the telephone is absent or
    // empty.
    const QString contact = !_donor.donorTelephoneNumber.value_or(QString()).isEmpty()
                                ? *_donor.donorTelephoneNumber
                                : _donor.donorMobileNumber.value_or(QString());
    const QString tradingName = _donor.donorTradingName.value_or(QString());

    // 14. The donation form: the box of each kind given is ticked; in kind, what was given,
    // how its value was determined, and that value.
    QList<KVReceipt> cash;
    QList<KVReceipt> inKind;
    for (const KVReceipt& r : _receipts)
        (r.isInKind() ? inKind : cash).append(r);
    BoxStyle tickStyle;
    tickStyle.borderWidth = 1;
    tickStyle.width = 12;
    tickStyle.height = 12;
    tickStyle.childAlign = Qt::AlignCenter;
    // A ticked box holds a bold X centred in a 12-point square; an unticked box is left empty. The
    // 5-point side padding separates the box from its label.
    auto tick = [&](bool ticked) {
        return padded(
            box(ticked ? text(QStringLiteral("X"), TextStyle{openSansBold, 8, Qt::black}, Qt::AlignHCenter) : nullptr,
                tickStyle),
            QMarginsF(5, 0, 5, 0));
    };
    const QString bullet = QString(QChar(0x2022));
    // Once-off is ticked for exactly one cash receipt and Odd times for more than one; Monthly is
    // never ticked. With no cash receipts, none of the three is ticked; with three, only Odd times
    // is.
    std::vector<NodePtr> formLines{row({text(QStringLiteral("CASH EFT: Once-off"), regular10), tick(cash.size() == 1),
                                        text(QStringLiteral("Monthly"), regular10), tick(false),
                                        text(QStringLiteral("Odd times"), regular10), tick(cash.size() > 1)},
                                       MainAlign::Start, CrossAlign::Center),
                                   vgap(5),
                                   row({text(QStringLiteral("OTHER IN-KIND:"), regular10), tick(!inKind.isEmpty())},
                                       MainAlign::Start, CrossAlign::Center)};
    if (inKind.isEmpty()) {
        // Lines to write on: they end at the cell's edge instead of wrapping.
        formLines.push_back(
            textLine(bullet + QStringLiteral(" Description: ") + QString(46, QLatin1Char('_')), regular10));
        formLines.push_back(text(bullet + QStringLiteral(" Details of how the value was determined:"), regular10));
        formLines.push_back(textLine(QString(61, QLatin1Char('_')), regular10));
        formLines.push_back(textLine(QString(61, QLatin1Char('_')), regular10));
        formLines.push_back(textLine(bullet + QStringLiteral(" Value: ") + QString(52, QLatin1Char('_')), regular10));
    } else {
        // Descriptions keep one entry per in-kind receipt, while valuation bases are listed once
        // each after simplification. Two receipts valued the same way name that basis only once.
        QStringList descriptions;
        QStringList bases;
        Money value;
        for (const KVReceipt& r : inKind) {
            descriptions << r.inKindDescription.value_or(QString()).simplified();
            if (!bases.contains(r.valuationBasis.value_or(QString()).simplified()))
                bases << r.valuationBasis.value_or(QString()).simplified();
            // Only positive amounts are summed, the same rule total() applies.
            if (r.receiptAmount > Money())
                value += r.receiptAmount;
        }
        // At most two lines each, whatever was typed: the certificate stays one page.
        formLines.push_back(
            text(bullet + QStringLiteral(" Description: ") + fitted(descriptions.join(QStringLiteral("; ")), 90),
                 regular10));
        formLines.push_back(text(bullet + QStringLiteral(" Details of how the value was determined: ") +
                                     fitted(bases.join(QStringLiteral("; ")), 70),
                                 regular10));
        formLines.push_back(
            text(bullet + QStringLiteral(" Value: ") + DisplayFormats::amountDocument(value), regular10));
    }
    NodePtr form = column(std::move(formLines));

    // 15. The total in figures and in words.
    const Money sum = total(_receipts);
    // The words are built from the same sum as the figures above them, with " only" appended.
    NodePtr amount = column({text(DisplayFormats::amountDocument(sum), bold11, Qt::AlignRight),
                             text(AmountHelper::convertAmountToWords(sum) + QStringLiteral(" only"),
                                  TextStyle{openSansItalic, 8, Qt::black}, Qt::AlignRight)},
                            CrossAlign::End);

    // 17. Signature row.
    NodePtr confirm = text(QStringLiteral("I confirm that the receipt is issued for the purpose of section 18A of the "
                                          "Income Tax Act, 1962, and that the donation has been or will be used "
                                          "exclusively for the object of ") +
                               _client.clientName + QLatin1Char('.'),
                           regular10);
    // The underscores form the signing line above the title.
    NodePtr sign = column({text(QString(37, QLatin1Char('_')), italic10, Qt::AlignHCenter),
                           text(QStringLiteral("Executive Officer"), regular10, Qt::AlignHCenter)},
                          CrossAlign::Center);
    // Both cells have a minimum height of 65 and stretch to match each other. The confirmation
    // text sits at the top and the signature at the bottom.
    NodePtr signatureRow =
        row({flexible(box(confirm, cellStyle(65, Qt::AlignTop))), flexible(box(sign, cellStyle(65, Qt::AlignBottom)))},
            MainAlign::Start, CrossAlign::Stretch);

    // Only a vertical flag is given here, so these value cells are centred vertically.
    const Qt::Alignment centreLeft = Qt::AlignVCenter;
    // Every block moves whole; the signature row never leaves the last row alone on a page.
    std::vector<NodePtr> blocks{
        head,
        title,
        _twoCellRow(_label(QStringLiteral("RECEIPT NO:")), _value(_receiptNumberText()), std::nullopt),
        _twoCellRow(_label(QStringLiteral("TAX YEAR:")), _value(_taxYearText()), std::nullopt),
        _twoCellRow(twoLines(QStringLiteral("NATURE OF DONOR:"),
                             QStringLiteral("(Natural Person / Company / Trust / etc.)"), 9),
                    _value(_natureText()), 36, centreLeft),
        _twoCellRow(_label(QStringLiteral("NAME OF DONOR:")), _value(_donorNameText()), std::nullopt),
        _twoCellRow(twoLines(QStringLiteral("IDENTIFICATION / REGISTRATION"), QStringLiteral("NUMBER OF DONOR:"), 10),
                    _value(_identityText()), 38, centreLeft),
        _twoCellRow(twoLines(QStringLiteral("INCOME TAX REFERENCE"), QStringLiteral("NUMBER OF DONOR:"), 10),
                    _value(_donor.donorIncomeTaxNumber), 38, centreLeft),
        _twoCellRow(_label(QStringLiteral("DONOR NUMBER:")), _value(_donorNumberText()), std::nullopt),
        flexRow(_label(QStringLiteral("ADDRESS:")), _value(address), Qt::AlignTop),
        _twoCellRow(_label(QStringLiteral("ELECTRONIC MAIL ADDRESS OF DONOR:")), _value(_donor.donorEmailAddress),
                    std::nullopt),
        _twoCellRow(_label(QStringLiteral("CONTACT NUMBER:")), _value(contact), std::nullopt),
        _twoCellRow(twoLines(QStringLiteral("TRADING NAME OF DONOR:"),
                             QStringLiteral("(if different from the registered name)"), 10),
                    _value(tradingName.isEmpty() ? QStringLiteral("N/A") : tradingName), 38, centreLeft),
        _twoCellRow(_label(QStringLiteral("NATURE OF DONATION:")), form, 112, centreLeft),
        flexRow(_label(QStringLiteral("TOTAL AMOUNT OF DONATION(S):")), amount, Qt::AlignVCenter),
        _twoCellRow(_label(QStringLiteral("DATE OF DONATION:")),
                    _value(PDFTaxCertificateHelper::buildReceiptDatesRange(_receipts)), std::nullopt),
        signatureRow,
        _twoCellRow(_label(QStringLiteral("DATE OF RECEIPT:")),
                    text(DisplayFormats::dateTable(PDFHelper::today()), regular10, Qt::AlignRight), std::nullopt),
    };
    for (auto& b : blocks)
        b = keep(std::move(b), b == signatureRow);
    return blocks;
}

std::vector<NodePtr> PDFTaxCertificate::_buildSchedule() const
{
    const TextStyle regular10{openSansRegular, 10, Qt::black};
    const TextStyle bold10{openSansBold, 10, Qt::black};

    QList<KVReceipt> ordered = _receipts;
    // Receipts are ordered by date and then by number. stable_sort keeps the input order for any
    // receipts equal in both.
    std::stable_sort(ordered.begin(), ordered.end(), [](const KVReceipt& a, const KVReceipt& b) {
        if (a.receiptDate != b.receiptDate)
            return a.receiptDate < b.receiptDate;
        return a.receiptNumber < b.receiptNumber;
    });

    // With a donation in kind among them, each row says its kind, and an in-kind row what was
    // given and how its value was determined.
    const bool anyInKind = std::any_of(ordered.begin(), ordered.end(), [](const KVReceipt& r) { return r.isInKind(); });
    TableSpec spec;
    spec.columns = {TableColumn::content(), TableColumn::content(), TableColumn::flex(), TableColumn::content()};
    if (anyInKind)
        spec.columns.insert(spec.columns.begin() + 2, TableColumn::content());
    spec.headerRows = 1;
    spec.gridWidth = 1;
    spec.cellAlign = CrossAlign::Start;
    // The kind cell is dropped when there is no Kind column, so every row has as many cells as
    // `spec.columns`: 4 or 5.
    auto cells = [&](NodePtr number, NodePtr date, NodePtr kind, NodePtr description, NodePtr amount) {
        std::vector<NodePtr> out{std::move(number), std::move(date)};
        if (anyInKind)
            out.push_back(std::move(kind));
        out.push_back(std::move(description));
        out.push_back(std::move(amount));
        return tableRow(std::move(out));
    };
    spec.rows.push_back(cells(text(QStringLiteral("Receipt No."), bold10),
                              text(QStringLiteral("Date of Donation"), bold10), text(QStringLiteral("Kind"), bold10),
                              text(QStringLiteral("Description"), bold10),
                              text(QStringLiteral("Amount"), bold10, Qt::AlignRight)));
    for (const auto& r : ordered) {
        QString description = r.receiptDescription.value_or(QString());
        if (r.isInKind()) {
            // An in-kind row lists, on separate lines, the receipt description if any, the in-kind
            // description, and the valuation basis. Cash rows show only the receipt description.
            QStringList parts{r.inKindDescription.value_or(QString()),
                              QStringLiteral("Value determined by: ") + r.valuationBasis.value_or(QString())};
            if (!description.isEmpty())
                parts.prepend(description);
            description = parts.join(QLatin1Char('\n'));
        }
        spec.rows.push_back(
            cells(text(QString::number(r.receiptNumber), regular10),
                  text(DisplayFormats::dateTable(r.receiptDate), regular10),
                  text(r.isInKind() ? QStringLiteral("In kind") : QStringLiteral("Cash / EFT"), regular10),
                  text(description, regular10),
                  text(DisplayFormats::amountDocument(r.receiptAmount), regular10, Qt::AlignRight)));
    }
    // The null cells leave the date, kind and description empty, so the total lines up under the
    // Amount column.
    spec.rows.push_back(cells(text(QStringLiteral("TOTAL"), bold10), nullptr, nullptr, nullptr,
                              text(_totalText(), bold10, Qt::AlignRight)));

    // The intro repeats the receipt numbers, tax year, name and padded donor number, so the
    // schedule page identifies its certificate on its own.
    const QString intro = QStringLiteral("Forming part of section 18A receipt ") + _receiptNumberText() +
                          QStringLiteral(", tax year ") + _taxYearText() + QStringLiteral(", issued to ") +
                          _donorNameText() + QStringLiteral(" (donor number ") + _donorNumberText() +
                          QStringLiteral(").");
    return {
        row({text(QStringLiteral("SCHEDULE OF DONATIONS"), TextStyle{openSansBold, 11, Qt::black}, Qt::AlignHCenter)},
            MainAlign::Center),
        vgap(5), text(intro, regular10), vgap(10), table(std::move(spec))};
}
