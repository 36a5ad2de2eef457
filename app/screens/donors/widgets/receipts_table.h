#pragma once

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QWidget>

class ClientProvider;
class DonorProvider;
class QComboBox;
class QGridLayout;
class QPushButton;
class QStackedLayout;
class ReceiptProvider;

// The right-hand panel of the donor detail screen: the donor's receipts with their document
// actions. A top line ("Add new receipt", "Export to Excel" and the annual certificate
// drop-down "annual_tax_certificates_dropdown") above a bordered table: "Receipt No.", "Date",
// "Description", "Amount" and, per row, "Receipt (Eng)", "Receipt (Afr)", an edit button,
// "Generate Tax Certificate" and a delete button.
//
// The rows are plain widgets rather than an item view with cell widgets, so every action button
// is a named widget on the accessibility bus and in the Tab order. Only the rows in and near
// the visible part exist (rows have one height), so a donor with thousands of receipts opens
// at once; Tab into a row beyond the edge scrolls it into view and builds its neighbours.
// Row i is "receipt_row_<i>": its cells are "receipt_cell_<i>_<column>" and its actions sit in
// "receipt_actions_<i>": "receipt_english_button", "receipt_afrikaans_button",
// "receipt_edit_button", "tax_certificate_button", "receipt_delete_button" and, for a donor with
// an e-mail address, "email_receipt_button" and "email_certificate_button".
class ReceiptsTable : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptsTable(KVDonor donor, QWidget* parent = nullptr);

    const KVDonor& donor() const { return _donor; }
    // The donor as the detail screen last fetched it; the documents are made with it.
    void setDonor(const KVDonor& donor)
    {
        // The e-mail actions come and go with the address: the rows are measured again.
        if (donor.donorEmailAddress.trimmed().isEmpty() != _donor.donorEmailAddress.trimmed().isEmpty())
            _rowHeight = 0;
        _donor = donor;
    }
    bool isLoaded() const { return _loaded; }
    int rowCount() const { return int(_receipts.size()); }
    QComboBox* annualCertificates() const { return _annual; }

    // The receipts of `receipts` in tax year `taxYear` (1 March of it to the end of February
    // of the next), in list order.
    static QList<KVReceipt> receiptsOfTaxYear(const QList<KVReceipt>& receipts, int taxYear);

    // Reloads all the client's receipts, then the donor's, and rebuilds the rows.
    QCoro::Task<> _refresh();
    void _buildReceiptTableRows();
    QCoro::Task<> _deleteReceipt(qint64 receiptId);

    QCoro::Task<> generateEnglishReceipt(KVDonor donor, KVReceipt receipt);
    QCoro::Task<> generateAfrikaansReceipt(KVDonor donor, KVReceipt receipt);
    QCoro::Task<> generateTaxCertificate(KVDonor donor, KVReceipt receipt);
    QCoro::Task<> generateAnnualTaxCertificate(int taxYear);
    QCoro::Task<> exportReceiptsToExcel();

Q_SIGNALS:
    // A refresh ended: true when both lists were loaded.
    void refreshed(bool ok);
    // A document, export or delete ended (after its last dialog was answered).
    void actionFinished();

private:
    enum class Document { english, afrikaans, certificate, annualCertificate };
    QCoro::Task<> _generate(Document document, KVDonor donor, QList<KVReceipt> receipts);
    QCoro::Task<> _confirmDelete(qint64 receiptId);
    QCoro::Task<> _openReceiptForm(std::optional<KVReceipt> receipt);
    void _rebuildAnnualCertificates();
    void _closeSpinner();
    QWidget* _buildActions(const KVReceipt& receipt, int row, QWidget* parent);
    QWidget* _buildRow(int row);
    // Builds the rows in and near the visible part, drops the others, and chains their Tab order.
    void _showVisibleRows();
    void _measureColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;

    KVDonor _donor;
    ClientProvider* _clientStore;
    DonorProvider* _donorStore;
    ReceiptProvider* _receiptStore;
    bool _loaded = false;
    // The rows as last built by _refresh, and the row widgets that exist now, by row.
    QList<KVReceipt> _receipts;
    QMap<int, QWidget*> _rowWidgets;
    QList<int> _columnWidths;
    int _rowHeight = 0;

    QStackedLayout* _pages;
    QPushButton* _addButton;
    QPushButton* _exportButton;
    QComboBox* _annual;
    QWidget* _header;
    class QScrollArea* _scroll;
    QWidget* _canvas;
};
