/*
 * One form both adds a receipt for a donor and edits an existing one, and in edit mode the number
 * stays fixed. Each field carries a rule that _validate runs; saving goes through _addReceipt,
 * which sends an add or an update, emits saved, and pops the screen after a success dialog.
 * setReplacing turns an add into a replacement that copies an old receipt's values and links to
 * it. _saving and the disabled Save button keep a second save from starting while one is in
 * flight.
 */
#include "screens/receipts/receipt_edit_screen.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "theme/multi_line_field.h"
#include "theme/validators.h"
#include "widgets/date_picker.h"
#include "widgets/dialogs.h"
#include "widgets/edit_form_frame.h"
#include "widgets/floating_message.h"
#include "widgets/title_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString duplicateNumberText = QStringLiteral("Receipt number already exists.");
const QString amountText = QStringLiteral("Enter the amount in Rand, such as 150.00 or 1 500,50");
const QString zeroAmountText = QStringLiteral("The amount must be more than R 0.00");
const QString notSavedText = QStringLiteral("The receipt could not be saved. Please try again.");
constexpr int fieldWidth = 300;

// Shared setup for the single-line fields: one decoration, an accessible name taken from the
// label, and the common width.
KVTextField* textField(const QString& identifier, const QString& label, QWidget* parent)
{
    auto* field = new KVTextField(identifier, label, FieldDecoration::secondaryTextFormFieldDecoration, parent);
    field->lineEdit()->setAccessibleName(label);
    field->setFixedWidth(fieldWidth);
    return field;
}

} // namespace

ReceiptEditScreen::ReceiptEditScreen(KVDonor donor, std::optional<KVReceipt> receipt, QWidget* parent)
    : QWidget(parent), _donor(std::move(donor)), _receipt(std::move(receipt))
{
    // Comes first because the number rule and the deferred number suggestion below read
    // _receiptStore.
    _loadProviders();
    setObjectName(QStringLiteral("receipt_edit_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#receipt_edit_screen, #receipt_form { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* frame = new EditFormFrame(isAddMode() ? QStringLiteral("Add new receipt") : QStringLiteral("Edit receipt"),
                                    {QStringLiteral("receipt_form"), QStringLiteral("save_elevated_button"),
                                     QStringLiteral("cancel_elevated_button")},
                                    EditFormFrame::Buttons::centred, this);
    column->addWidget(frame);
    QWidget* form = frame->form();
    QVBoxLayout* formColumn = frame->column();

    _number = textField(QStringLiteral("receipt_number_text_form_field"), QStringLiteral("Receipt Number"), form);
    // Digits only; at most 18 of them, so the number always fits the record.
    _number->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), _number->lineEdit()));
    _number->lineEdit()->setMaxLength(18);
    // Required comes first, then a duplicate check in add mode only: if the donor already has
    // receipts 101 and 102, typing 102 gives the duplicate message.
    _number->setRule([this](const QString& text) -> std::optional<QString> {
        if (auto required = KVRequiredFieldValidator::validate(text))
            return required;
        if (isAddMode()) {
            // Only this donor's receipts: another donor may use the same number.
            const qint64 number = text.toLongLong();
            for (const KVReceipt& r : _receiptStore->donorReceipts()) {
                if (r.receiptNumber == number)
                    return duplicateNumberText;
            }
        }
        return std::nullopt;
    });

    _date = textField(QStringLiteral("receipt_date_text_form_field"), QStringLiteral("Receipt Date"), form);
    _date->lineEdit()->setReadOnly(true);
    _date->lineEdit()->setCursor(Qt::PointingHandCursor);
    // The field cannot be typed in; the picker sets _receiptDate and the text is formatted from
    // it, so the rule only has to check that some date is shown.
    DatePicker::openOnActivation(_date->lineEdit(), [this] { _pickReceiptDate(); });
    _date->setRule([](const QString& text) { return KVRequiredFieldValidator::validate(text); });

    _amount = textField(QStringLiteral("receipt_amount_text_form_field"), QStringLiteral("Donation Amount (R)"), form);
    _amount->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Text that Money cannot parse gets the format hint; text that parses but is not a valid
    // receipt amount gets the more-than-zero message.
    _amount->setRule([](const QString& text) -> std::optional<QString> {
        if (auto required = KVRequiredFieldValidator::validate(text))
            return required;
        const std::optional<Money> amount = Money::fromUserText(text);
        if (!amount)
            return amountText;
        if (!amount->isValidReceiptAmount())
            return zeroAmountText;
        return std::nullopt;
    });

    _description = new KVMultiLineField(QStringLiteral("receipt_description_text_form_field"),
                                        QStringLiteral("Description (Optional)"), 5, form);
    _description->setFixedWidth(fieldWidth);

    // In kind, the amount is the value of what was given; SARS asks what it was and how its
    // value was determined.
    _kind = new KVDropdownField(QStringLiteral("donation_kind_dropdown"), QStringLiteral("Donation Kind"), form);
    _kind->comboBox()->setAccessibleName(QStringLiteral("Donation Kind"));
    _kind->comboBox()->addItem(QStringLiteral("Cash / EFT"), QStringLiteral("cash"));
    _kind->comboBox()->addItem(QStringLiteral("In kind"), QStringLiteral("inKind"));
    _kind->setFixedWidth(fieldWidth);
    _inKindDescription = new KVTextAreaField(QStringLiteral("in_kind_description_text_form_field"),
                                             QStringLiteral("What Was Given"), 3, form);
    _valuationBasis = new KVTextAreaField(QStringLiteral("valuation_basis_text_form_field"),
                                          QStringLiteral("How The Value Was Determined"), 3, form);
    // Each rule reads the kind when it runs, so switching back to cash lets an empty text pass.
    for (KVTextAreaField* field : {_inKindDescription, _valuationBasis}) {
        field->setFixedWidth(fieldWidth);
        field->textEdit()->setAccessibleName(field->labelWidget()->text());
        field->setRule([this](const QString& text) -> std::optional<QString> {
            if (_inKind() && text.trimmed().isEmpty())
                return QStringLiteral("Required for a donation in kind");
            return std::nullopt;
        });
    }

    // The fields are added in display order, one under the other, centred.
    for (QWidget* field : std::initializer_list<QWidget*>{_number, _date, _kind, _amount, _inKindDescription,
                                                          _valuationBasis, _description})
        formColumn->addWidget(field, 0, Qt::AlignHCenter);
    // Tab follows the column as shown: the kind sits above the amount it qualifies.
    const QList<QWidget*> chain{_number->lineEdit(),
                                _date->lineEdit(),
                                _kind->comboBox(),
                                _amount->lineEdit(),
                                _inKindDescription->textEdit(),
                                _valuationBasis->textEdit(),
                                _description->editor()};
    // Links each widget to the next, so Tab walks the chain from number to description.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    _saveButton = frame->saveButton();

    if (_receipt) {
        _number->setText(QString::number(_receipt->receiptNumber));
        // ClickFocus takes the fixed number out of the Tab order; it can still be clicked and
        // copied.
        _number->lineEdit()->setReadOnly(true);
        _number->lineEdit()->setFocusPolicy(Qt::ClickFocus);
        _receiptDate = _receipt->receiptDate.date();
        _showReceiptDate();
        // Two decimals and a point, no grouping: 150 gives "150.00".
        const qint64 cents = _receipt->receiptAmount.cents();
        // The cents are split into whole Rand and a two-digit remainder: 150050 cents gives
        // "1500.50", 5 cents gives "0.05".
        _amount->setText(QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')));
        _description->setText(_receipt->receiptDescription.value_or(QString()));
        // Index 1 is "In kind" and 0 "Cash / EFT", the order of the addItem calls above; _inKind
        // tests the same index.
        _kind->comboBox()->setCurrentIndex(_receipt->isInKind() ? 1 : 0);
        _inKindDescription->setText(_receipt->inKindDescription.value_or(QString()));
        _valuationBasis->setText(_receipt->valuationBasis.value_or(QString()));
    } else {
        // After the first frame, from the client's receipts as last loaded.
        QTimer::singleShot(0, this,
                           [this] { _number->setText(QString::number(_receiptStore->suggestReceiptNumber())); });
    }

    connect(frame, &EditFormFrame::cancelled, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    connect(frame, &EditFormFrame::saveRequested, this, [this] { _addReceipt(); });
    frame->saveOnEnter({_number->lineEdit(), _amount->lineEdit()});
    // textEdited fires only on the user's own typing, never on setText, so the form can be filled
    // in code without running the filter.
    connect(_amount->lineEdit(), &QLineEdit::textEdited, this, [this] { _onAmountEdited(); });
    const auto showKind = [this] {
        _inKindDescription->setVisible(_inKind());
        _valuationBasis->setVisible(_inKind());
        _amount->labelWidget()->setText(_inKind() ? QStringLiteral("Value (R)")
                                                  : QStringLiteral("Donation Amount (R)"));
        _amount->lineEdit()->setAccessibleName(_amount->labelWidget()->text());
    };
    // Run once so the in-kind fields and the amount label match the kind set above before the
    // screen is first shown.
    showKind();
    connect(_kind->comboBox(), &QComboBox::currentIndexChanged, this, showKind);
    // Focus given to the screen goes to its first editable field.
    setFocusProxy(isAddMode() ? _number->lineEdit() : _date->lineEdit());
}

void ReceiptEditScreen::_loadProviders()
{
    _clientStore = &Providers::client();
    _receiptStore = &Providers::receipt();
}

void ReceiptEditScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first editable field: the number, or the date where the number cannot change.
    (isAddMode() ? _number->lineEdit() : _date->lineEdit())->setFocus();
}

// Digits are always kept, and letters always dropped. For "R 1 500,50": the R and the space after
// it fall away because no digit precedes them, and the rest stays, giving "1 500,50"; "12a3" gives
// "123".
QString ReceiptEditScreen::filterAmount(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        const bool digit = c >= u'0' && c <= u'9';
        // Marks and blanks only once a digit stands before them: "R 100" shows "100".
        if (digit || (!kept.isEmpty() && (c == u',' || c == u'.' || c.isSpace())))
            kept += c;
    }
    return kept;
}

void ReceiptEditScreen::_onAmountEdited()
{
    QLineEdit* edit = _amount->lineEdit();
    const QString text = edit->text();
    const QString filtered = filterAmount(text);
    if (filtered == text)
        return;
    // Keep the cursor after the characters that stayed before it.
    const int cursor = int(filterAmount(text.left(edit->cursorPosition())).size());
    edit->setText(filtered);
    edit->setCursorPosition(qMin(cursor, int(filtered.size())));
}

bool ReceiptEditScreen::_inKind() const
{
    // Index 1 is "In kind", as filled in the constructor.
    return _kind->comboBox()->currentIndex() == 1;
}

void ReceiptEditScreen::_showReceiptDate()
{
    // With no date chosen the field is empty, so the required rule on it fails.
    _date->setText(_receiptDate ? DisplayFormats::dateTable(*_receiptDate) : QString());
}

QCoro::Task<> ReceiptEditScreen::_pickReceiptDate()
{
    QPointer<ReceiptEditScreen> self(this);
    const QDate today = QDate::currentDate();
    // Dates from 1 January 1900 up to today can be picked; the picker opens at the chosen date or
    // at today. A cancelled picker returns nothing and leaves the date unchanged.
    const std::optional<QDate> picked = co_await DatePicker::pick(
        this, QStringLiteral("Receipt Date"), _receiptDate.value_or(today), QDate(1900, 1, 1), today);
    if (!self || !picked)
        co_return;
    _receiptDate = picked;
    _showReceiptDate();
    // Validating again clears a "required" message that an earlier save attempt may have shown.
    _date->validate();
}

// Every field is validated, without stopping early, so each shows its own message. Only the first
// faulty field is revealed, and a single-line field, in the order number, date, amount, comes
// before the two text areas.
bool ReceiptEditScreen::_validate()
{
    KVTextField* firstFault = nullptr;
    for (KVTextField* field : {_number, _date, _amount}) {
        if (!field->validate() && !firstFault)
            firstFault = field;
    }
    KVTextAreaField* firstText = nullptr;
    for (KVTextAreaField* field : {_inKindDescription, _valuationBasis}) {
        if (!field->validate() && !firstText)
            firstText = field;
    }
    if (firstFault)
        revealFault(firstFault, firstFault->lineEdit());
    else if (firstText)
        revealFault(firstText, firstText->textEdit());
    return !firstFault && !firstText;
}

// Works only in add mode. Every value except the number is copied from the old receipt, so the
// replacement keeps its own new number.
void ReceiptEditScreen::setReplacing(const KVReceipt& old)
{
    if (!isAddMode())
        return;
    _replacing = old;
    _receiptDate = old.receiptDate.date();
    _showReceiptDate();
    const qint64 cents = old.receiptAmount.cents();
    _amount->setText(QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')));
    _description->setText(old.receiptDescription.value_or(QString()));
    _kind->comboBox()->setCurrentIndex(old.isInKind() ? 1 : 0);
    _inKindDescription->setText(old.inKindDescription.value_or(QString()));
    _valuationBasis->setText(old.valuationBasis.value_or(QString()));
    // The title bar's text is changed only if one is found among this screen's children.
    if (auto* bar = findChild<KVTitleBar*>())
        bar->titleLabel()->setText(QStringLiteral("Replace receipt %1").arg(old.receiptNumber));
}

QCoro::Task<> ReceiptEditScreen::_addReceipt()
{
    // A save already in flight, or any rule failing, ends this call at once.
    if (_saving || !_validate())
        co_return;
    const std::optional<Money> amount = Money::fromUserText(_amount->text());
    // If any of these is missing the save does not start, and no message is shown.
    if (!ScreenRequest::clientIdHash() || !_receiptDate || !amount || !_donor.donorId)
        co_return;
    QPointer<ReceiptEditScreen> self(this);
    const qint64 number = _number->text().toLongLong();
    // The receipt is stored at midnight of the chosen day.
    const QDateTime date(*_receiptDate, QTime(0, 0));
    const QString description = _description->text().trimmed();
    const bool inKind = _inKind();
    const QString kind = inKind ? QStringLiteral("inKind") : QStringLiteral("cash");
    // For cash, empty strings are sent, so text left in the hidden in-kind fields is not stored.
    const QString inKindDescription = inKind ? _inKindDescription->text().trimmed() : QString();
    const QString valuationBasis = inKind ? _valuationBasis->text().trimmed() : QString();
    const bool adding = isAddMode();
    _saving = true;
    _saveButton->setEnabled(false);
    // Runs at once, before its first wait: it reads the form and this frame while both are there.
    const auto request = [&](const QString& clientIdHash) -> QCoro::Task<bool> {
        if (adding) {
            KVReceipt receipt;
            receipt.donorId = *_donor.donorId;
            receipt.receiptNumber = number;
            receipt.receiptDate = date;
            receipt.receiptAmount = *amount;
            receipt.receiptDescription = description;
            receipt.donationKind = kind;
            if (inKind) {
                receipt.inKindDescription = inKindDescription;
                receipt.valuationBasis = valuationBasis;
            }
            // The new receipt carries the id of the receipt it replaces, set by setReplacing.
            if (_replacing)
                receipt.replacesReceiptId = _replacing->receiptId;
            co_return (co_await _receiptStore->addReceipt(clientIdHash, receipt)).has_value();
        }
        // Every argument is evaluated before the co_await, so nothing captured by reference is
        // read after the wait. The update keeps the receipt's own id and donor.
        co_return co_await _receiptStore->updateReceipt(clientIdHash, _receipt->receiptId.value_or(0),
                                                        _receipt->donorId, number, date, *amount, description,
                                                        ReceiptProvider::Kind{kind, inKindDescription, valuationBasis});
    };
    // On a failure the form keeps its entries; the floating message says what went wrong on the way.
    const ScreenReply<bool> reply = co_await ScreenRequest::forClient(this, request);
    // With the screen gone, no widget is touched.
    if (reply.outcome() == ScreenReply<bool>::Outcome::screenGone)
        co_return;
    // Stored only when the request went through and the service answered true.
    const bool stored = reply && *reply;
    _saving = false;
    _saveButton->setEnabled(true);
    // saved is emitted for success and failure alike, before any dialog.
    Q_EMIT saved(stored);
    if (reply.failed())
        co_return;
    if (!stored) {
        co_await Dialogs::alert(this, QStringLiteral("Error"), notSavedText);
        co_return;
    }
    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString done = adding ? QStringLiteral("Successfully added a new donor receipt.")
                                : QStringLiteral("Successfully updated donor's receipt details.");
    co_await Dialogs::alert(this, QStringLiteral("Success"), done);
    // The screen may have been closed while the dialog was open.
    if (!self)
        co_return;
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}
