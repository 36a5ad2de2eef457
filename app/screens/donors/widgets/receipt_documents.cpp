/*
 * Makes a donor's receipts, tax certificates and receipt workbook on behalf of a host widget,
 * behind a spinner shown over it. `make` picks the PDF generator for the chosen document, has
 * `record` register the receipts with the receipt store as issued, and opens the file only once
 * that succeeds. Any failure becomes one error dialog, and `finished` is emitted last. Both public
 * methods hold a QPointer to themselves and stop after any await that outlives the object, so no
 * member is touched once it is gone.
 */
#include "screens/donors/widgets/receipt_documents.h"

#include "classes/helper/excel_export_functions.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_receipt.h"
#include "main_providers.h"
#include "navigator.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/pdf_donor_receipt_afrikaans.h"
#include "pdf/pdf_donor_receipt_english.h"
#include "pdf/pdf_tax_certificate.h"
#include "widgets/dialogs.h"
#include "widgets/document_opener.h"
#include "widgets/loading_spinner.h"

#include <QPointer>
#include <QWidget>
#include <stdexcept>

namespace {

// Generic texts, used only when no more specific reason was caught.
const QString receiptFailedText = QStringLiteral("Failed to generate the receipt. Please try again.");
const QString certificateFailedText = QStringLiteral("Failed to generate tax certificate. Please try again.");
const QString exportFailedText =
    QStringLiteral("An error occurred while trying to export the receipts. Please try again.");

// Why the document was made but not opened.
class NotRecorded : public std::runtime_error {
public:
    // Thrown by `record`, and caught in `make` to show `notRecordedText` instead of the generic
    // failure text.
    NotRecorded() : std::runtime_error("the service did not record the document as issued") {}
};
const QString notRecordedText = QStringLiteral(
    "The document was made, but the server could not record it as issued, so it was not opened. Please try again.");

// The document kind as the name sent with `recordIssue`.
QString documentName(ReceiptDocuments::Document document)
{
    switch (document) {
    case ReceiptDocuments::Document::english:
        return QStringLiteral("receipt-en");
    case ReceiptDocuments::Document::afrikaans:
        return QStringLiteral("receipt-af");
    case ReceiptDocuments::Document::certificate:
        return QStringLiteral("certificate");
    case ReceiptDocuments::Document::annualCertificate:
        // Falls through to the final return, which also covers any value outside the four
        // enumerators.
        break;
    }
    return QStringLiteral("certificate-yearly");
}

} // namespace

ReceiptDocuments::ReceiptDocuments(QWidget* host)
    : QObject(host), _host(host), _clientStore(&Providers::client()), _receiptStore(&Providers::receipt())
{
}

// Throws NotRecorded when no client or client hash is held, when the request itself throws, or
// when it answers false. Receipts without an id are left out of the list sent, so an empty id list
// can still be sent.
QCoro::Task<> ReceiptDocuments::record(Document document, QList<KVReceipt> receipts)
{
    const auto& client = _clientStore->client();
    if (!client || !client->clientIdHash)
        throw NotRecorded();
    QList<qint64> ids;
    for (const KVReceipt& r : std::as_const(receipts)) {
        if (r.receiptId)
            ids.append(*r.receiptId);
    }
    bool recorded = false;
    try {
        // Any exception is swallowed here so that it surfaces as NotRecorded, which carries the
        // user-facing meaning.
        recorded = co_await _receiptStore->recordIssue(*client->clientIdHash, ids, documentName(document));
    } catch (...) {
        // The request's own log line has the cause; the user is told what it means here.
    }
    if (!recorded)
        throw NotRecorded();
}

void ReceiptDocuments::closeSpinner()
{
    // One pop, and only of the spinner: never the screen below it.
    if (!LoadingSpinner::isShownOver(_host))
        return;
    if (Navigator* navigator = Navigator::of(_host))
        navigator->pop();
}

// The spinner is shown inside the try, so a throw from any later step reaches the same failure
// path.
QCoro::Task<> ReceiptDocuments::make(Document document, KVDonor donor, QList<KVReceipt> receipts)
{
    QPointer<ReceiptDocuments> self(this);
    const bool isReceipt = document == Document::english || document == Document::afrikaans;
    bool failed = false;
    QString reason; // what to fix in the donor's record, when that is why it failed
    try {
        LoadingSpinner::show(_host);
        const auto& held = _clientStore->client();
        if (!held)
            throw std::runtime_error("no client signed in");
        const KVClient client = *held;
        QString file;
        switch (document) {
        case Document::english: {
            PDFDonorReceiptEnglish pdf;
            // `value(0)` yields a default receipt when the list is empty, instead of reading out
            // of range.
            file = co_await pdf.generatePDF(client, donor, receipts.value(0));
            break;
        }
        case Document::afrikaans: {
            PDFDonorReceiptAfrikaans pdf;
            file = co_await pdf.generatePDF(client, donor, receipts.value(0));
            break;
        }
        case Document::certificate:
        case Document::annualCertificate: {
            PDFTaxCertificate pdf;
            file = co_await pdf.generatePDF(client, donor, receipts, document == Document::annualCertificate);
            break;
        }
        }
        // Generating the PDF may outlive the object; after its destruction nothing is recorded or
        // shown.
        if (!self)
            co_return;
        co_await record(document, receipts);
        if (!self)
            co_return;
        // Emitted before the file opens, so the table can refresh the receipts' status while the
        // user reads the document.
        Q_EMIT recorded();
        // closeSpinner checks that the spinner is still shown, so the second call in the failure
        // path is harmless if opening the file throws after this one.
        closeSpinner();
        const bool hasLogo = client.logoFileName && !client.logoFileName->isEmpty();
        co_await DocumentOpener::openFileWithLogo(_host, file, hasLogo);
    } catch (const CertificateDataError& e) {
        failed = true;
        reason = QString::fromStdString(e.what());
    } catch (const NotRecorded&) {
        failed = true;
        reason = notRecordedText;
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        closeSpinner();
        // Trying again cannot mend a record: then the dialog says what to change instead.
        const QString text = !reason.isEmpty() ? reason : isReceipt ? receiptFailedText : certificateFailedText;
        co_await Dialogs::alert(_host, QStringLiteral("Error"), text);
        if (!self)
            co_return;
    }
    Q_EMIT finished();
}

// The spinner is shown before the try, and it is closed on both success and failure before any
// dialog appears.
QCoro::Task<> ReceiptDocuments::exportToExcel(QList<KVDonorRedacted> donors, QList<KVReceipt> receipts)
{
    QPointer<ReceiptDocuments> self(this);
    bool failed = false;
    LoadingSpinner::show(_host);
    try {
        co_await ExcelExportFunctions::exportReceiptsToExcel(_host, std::move(donors), false, std::move(receipts));
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    closeSpinner();
    if (failed) {
        co_await Dialogs::alert(_host, QStringLiteral("Error"), exportFailedText, QStringLiteral("OK"));
        if (!self)
            co_return;
    }
    Q_EMIT finished();
}
