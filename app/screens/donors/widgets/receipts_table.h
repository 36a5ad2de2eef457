#pragma once

#include "kv_donor.h"
#include "kv_receipt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class ClientProvider;
class DonorProvider;
class LazyRows;
class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedLayout;
class ReceiptDocuments;
class ReceiptProvider;
class ReceiptRegisterActions;

// The right-hand panel of the donor detail screen: the donor's receipts with their document
// actions. A top line ("Add new receipt", "Export to Excel" and the annual certificate
// drop-down "annual_tax_certificates_dropdown") above a bordered table: "Receipt No.", "Date",
// "Description", "Amount" and, per row, "Receipt (Eng)", "Receipt (Afr)", an edit button,
// "Generate Tax Certificate", a delete button and "History". A receipt already issued offers
// "Replace receipt" and "Cancel receipt" instead of edit and delete (ReceiptRegisterActions); a
// cancelled one is struck through with its reason, and "Show cancelled" (below the table) shows
// or hides those rows.
//
// The rows are a LazyRows: only those in and near the visible part exist, and every action
// button is in the Tab order; the documents are a ReceiptDocuments. Row i is "receipt_row_<i>":
// its cells are "receipt_cell_<i>_<column>" and its actions sit in "receipt_actions_<i>":
// "receipt_english_button", "receipt_afrikaans_button", "receipt_edit_button",
// "tax_certificate_button", "receipt_delete_button" (issued: "receipt_replace_button",
// "receipt_cancel_button"; cancelled: "receipt_cancel_reason"), "receipt_history_button" and, for a donor
// with an e-mail address, "email_receipt_button" and "email_certificate_button".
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
    // of the next), in list order; cancelled receipts count in no certificate.
    static QList<KVReceipt> receiptsOfTaxYear(const QList<KVReceipt>& receipts, int taxYear);

    // Reloads all the client's receipts, then the donor's, and rebuilds the rows.
    QCoro::Task<> refresh();

Q_SIGNALS:
    // A refresh ended: true when both lists were loaded.
    void refreshed(bool ok);
    // A document, export or delete ended (after its last dialog was answered).
    void actionFinished();

private:
    void _buildReceiptTableRows();
    QCoro::Task<> _deleteReceipt(qint64 receiptId);
    QCoro::Task<> _confirmDelete(qint64 receiptId);
    QCoro::Task<> _openReceiptForm(std::optional<KVReceipt> receipt);
    void _rebuildAnnualCertificates();
    QWidget* _buildActions(const KVReceipt& receipt, int row, QWidget* parent);
    QWidget* _buildRow(int row, QWidget* canvas);
    void _measureColumns();

    KVDonor _donor;
    ClientProvider* _clientStore;
    DonorProvider* _donorStore;
    ReceiptProvider* _receiptStore;
    bool _loaded = false;
    // The rows as last built by _refresh.
    QList<KVReceipt> _receipts;
    QList<int> _columnWidths;
    int _rowHeight = 0;

    QStackedLayout* _pages;
    QPushButton* _addButton;
    QPushButton* _exportButton;
    QComboBox* _annual;
    QWidget* _header;
    LazyRows* _rows;
    ReceiptDocuments* _documents;
    ReceiptRegisterActions* _register;
    QCheckBox* _showCancelled;
};
