#pragma once

#include "kv_donor.h"
#include "kv_receipt.h"
#include "money.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>
#include <optional>

class ClientProvider;
class KVDropdownField;
class KVMultiLineField;
class KVTextAreaField;
class KVTextField;
class QPushButton;
class ReceiptProvider;

// "/ReceiptEditScreen": the form for recording a donor's receipt ("Add new receipt") or
// correcting one ("Edit receipt", the number read-only). "Save" checks the fields, sends the
// receipt and, once the "Success" dialog is closed, closes the screen; "Cancel" closes it at
// once.
//
// Controls by object name: "receipt_number_text_form_field", "receipt_date_text_form_field",
// "receipt_amount_text_form_field", "receipt_description_text_form_field",
// "donation_kind_dropdown" ("Cash / EFT" or "In kind"), for in kind
// "in_kind_description_text_form_field" and "valuation_basis_text_form_field",
// "save_elevated_button", "cancel_elevated_button".
class ReceiptEditScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptEditScreen(KVDonor donor, std::optional<KVReceipt> receipt = std::nullopt,
                               QWidget* parent = nullptr);

    bool isAddMode() const { return !_receipt.has_value(); }
    // A new receipt for the cancelled `old`: its date, amount and description are filled in, and
    // the new receipt is linked to it. Add mode only.
    void setReplacing(const KVReceipt& old);
    std::optional<QDate> receiptDate() const { return _receiptDate; }

    // The amount field's filter while typing: digits stay, and so do "," "." and blanks once a
    // digit stands before them; everything else goes. "R 1 500,50" shows "1 500,50". The
    // text is read with Money::fromUserText, whose rule decides what a comma means.
    static QString filterAmount(const QString& text);

Q_SIGNALS:
    // Save ended: true when the receipt was stored (before the "Success" dialog is closed).
    void saved(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs every check of the form; true when all pass.
    bool _validate();
    QCoro::Task<> _addReceipt();
    QCoro::Task<> _pickReceiptDate();
    void _loadProviders();
    void _showReceiptDate();
    void _onAmountEdited();
    bool _inKind() const;

    KVDonor _donor;
    std::optional<KVReceipt> _receipt;
    std::optional<KVReceipt> _replacing;
    ClientProvider* _clientStore = nullptr;
    ReceiptProvider* _receiptStore = nullptr;
    std::optional<QDate> _receiptDate;
    bool _saving = false;

    KVTextField* _number;
    KVTextField* _date;
    KVTextField* _amount;
    KVMultiLineField* _description;
    KVDropdownField* _kind;
    KVTextAreaField* _inKindDescription;
    KVTextAreaField* _valuationBasis;
    QPushButton* _saveButton;
};
