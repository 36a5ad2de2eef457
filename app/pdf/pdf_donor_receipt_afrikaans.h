#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "pdf/layout/pdf_fonts.h"

#include <QImage>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// The one-page donation receipt in Afrikaans. One object serves one generation.
class PDFDonorReceiptAfrikaans {
public:
    // Builds the receipt and saves it as "<receiptNumber>-<donor name>-<yyyyMMdd>-af.pdf" in the
    // documents folder; yields the written path. Throws on any failure.
    QCoro::Task<QString> generatePDF(KVClient client, KVDonor donor, KVReceipt receipt);

    pdf::FontFace openSansBold;
    pdf::FontFace openSansItalic;
    pdf::FontFace openSansRegular;

private:
    KVClient _client;
    KVDonor _donor;
    KVReceipt _receipt;
    std::optional<QImage> _logo;
};
