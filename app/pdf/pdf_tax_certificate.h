#pragma once

#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// A certificate that cannot be made from the donor's record as it stands: the message names the
// donor and what to fix, and is shown to the user as it is.
class CertificateDataError : public pdf::PdfError {
public:
    using pdf::PdfError::PdfError;
};

// The section 18A tax certificate for one receipt or for a donor's receipts of one tax year.
// Page 1 is the certificate form. A yearly certificate of several receipts continues on a new
// page with the schedule of its donations (each receipt's date and amount, oldest first), as a
// receipt that covers several donations must show each of them. One object serves one
// generation.
class PDFTaxCertificate {
public:
    // Saves the certificate in the documents folder under fileName() and yields the written
    // path. Throws CertificateDataError when the donor has no name to print, and pdf::PdfError
    // for an empty list, a total of 10^15 Rand or more, and every failure of loading,
    // rendering or writing. Absent fields of the record print as empty.
    QCoro::Task<QString> generatePDF(KVClient client, KVDonor donor, QList<KVReceipt> receipts, bool yearly);

    // The same certificate as PDF bytes and the file name it is saved under, from faces that
    // are already loaded and a logo already fetched: it neither waits nor touches the font
    // registry, so the year-end run builds many at once on worker threads. Throws as above.
    struct Rendered {
        QString fileName;
        QByteArray bytes;
    };
    Rendered render(KVClient client, KVDonor donor, QList<KVReceipt> receipts, bool yearly, const PdfFaces& faces,
                    std::optional<QImage> logo);
    // "18A-<donorNumber>-<donor name>-<Y>-<Y+1>.pdf" for the yearly certificate; the one-receipt
    // certificate adds "-<receiptNumber>" before ".pdf", so neither replaces the other. The
    // donor name is PDFHelper::buildDonorName's.
    static QString fileName(const KVDonor& donor, int taxYear, std::optional<qint64> receiptNumber = std::nullopt);
    // Why the donor's certificate cannot be made ("Donor 4 (Company): the trading name is empty
    // — add it in the donor's details"); empty when it can.
    static QString problem(const KVDonor& donor);

    pdf::FontFace openSansBold;
    pdf::FontFace openSansItalic;
    pdf::FontFace openSansRegular;

    // The exact sum of the amounts.
    static Money total(const QList<KVReceipt>& receipts);
    // The donor's name as the certificate prints it: title, initials and last name of a
    // natural person, the trading name of anyone else.
    static QString donorName(const KVDonor& donor);

private:
    std::vector<pdf::NodePtr> _buildBody() const;
    std::vector<pdf::NodePtr> _buildSchedule() const;
    pdf::NodePtr _twoCellRow(pdf::NodePtr label, pdf::NodePtr value, std::optional<qreal> height,
                             Qt::Alignment valueAlign = Qt::AlignTop) const;
    pdf::NodePtr _label(const QString& line) const;
    pdf::NodePtr _value(const QString& value) const;
    QString _receiptNumberText() const;
    QString _taxYearText() const;
    QString _donorNameText() const;
    // Row 5: SARS's nature of person, or the category for a donor without one.
    QString _natureText() const;
    // The number, and for a person the document's type and country: "8001015009087 (South
    // African ID, South Africa)".
    QString _identityText() const;
    QString _donorNumberText() const;
    QString _totalText() const;

    KVClient _client;
    KVDonor _donor;
    QList<KVReceipt> _receipts;
    bool _isYearly = false;
    QString _copyLine; // PDFHelper::copyLine of the receipts
    std::optional<QImage> _logo;
};
