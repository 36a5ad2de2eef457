#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/layout/pdf_document.h"

#include <QImage>
#include <QString>
#include <optional>

// The texts in which the English and the Afrikaans donation receipt differ.
struct DonorReceiptTexts {
    QString language; // passed to both address blocks
    QString receiptNumberLabel;
    QString dateLabel;
    QString dateValue;
    QString descriptionLabel;
    // A donation in kind: what was given, and how its value (the amount) was determined.
    QString inKindLabel;
    QString valuationLabel;
    QString amountLabel;
    QString signaturePrefix; // followed by the client's name
    QString declaration;
    QString footerPrefix; // followed by the footer web address
    QString copyLine;     // PDFHelper::copyLine: empty for a first issue
};

// The one page of a donation receipt, shared by both languages: A4 portrait, 30-point margins.
pdf::Section buildDonorReceiptSection(const KVClient& client, const KVDonor& donor, const KVReceipt& receipt,
                                      const std::optional<QImage>& logo, const PdfFaces& faces,
                                      const DonorReceiptTexts& texts);

// "<receiptNumber>-<donor name>-<yyyyMMdd>.pdf" in English, "...-af.pdf" in Afrikaans ("language"
// as in DonorReceiptTexts), so the two receipts of one receipt never replace each other.
QString donorReceiptFileName(const KVDonor& donor, const KVReceipt& receipt, const QString& language);
