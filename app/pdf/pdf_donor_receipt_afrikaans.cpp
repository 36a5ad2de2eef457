/*
 * Fills the shared donor-receipt layout with Afrikaans texts. generatePDF stores its inputs, loads
 * the faces and the logo, and sets every label of a DonorReceiptTexts. It then hands these and the
 * records to buildDonorReceiptSection, which produces the document's single section. The single
 * `texts.language` value selects both the copy line and the file name.
 */
#include "pdf/pdf_donor_receipt_afrikaans.h"

#include "pdf/helper/pdf_helper.h"
#include "pdf/widgets/pdf_donor_receipt_layout.h"

QCoro::Task<QString> PDFDonorReceiptAfrikaans::generatePDF(KVClient client, KVDonor donor, KVReceipt receipt)
{
    _client = std::move(client);
    _donor = std::move(donor);
    _receipt = std::move(receipt);
    pdf::Document document;
    // The faces are kept in the public members and also passed to the layout through `faces`.
    const PdfFaces faces = PDFHelper::loadFaces();
    openSansBold = faces.openSansBold;
    openSansItalic = faces.openSansItalic;
    openSansRegular = faces.openSansRegular;
    _logo = co_await PDFHelper::buildLogoDetails(_client);

    DonorReceiptTexts texts;
    texts.language = QStringLiteral("afrikaans");
    texts.receiptNumberLabel = QStringLiteral("Kwitansie nommer");
    texts.dateLabel = QStringLiteral("Datum");
    // The date is taken from the receipt and written out by the helper in Afrikaans form.
    texts.dateValue = PDFHelper().buildAfrikaansDate(_receipt);
    texts.descriptionLabel = QStringLiteral("Beskrywing");
    texts.inKindLabel = QStringLiteral("Skenking in natura");
    texts.valuationLabel = QStringLiteral("Waarde bepaal deur");
    texts.amountLabel = QStringLiteral("Bedrag");
    texts.signaturePrefix = QStringLiteral("Handtekening van ");
    texts.declaration = QStringLiteral("'n Artikel 18A belasting-aftrekbare sertifikaat is beskikbaar aan die einde "
                                       "van die belastingjaar vir kwalifiserende donasies.");
    texts.footerPrefix = QStringLiteral("Geskep deur ");
    texts.copyLine = PDFHelper::copyLine({_receipt}, texts.language);
    document.addSection(buildDonorReceiptSection(_client, _donor, _receipt, _logo, faces, texts));
    co_return co_await PDFHelper::saveDocument(donorReceiptFileName(_donor, _receipt, texts.language), document);
}
