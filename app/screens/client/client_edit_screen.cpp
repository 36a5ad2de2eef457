/*
 * Shows and saves the organisation's own details. The constructor builds an EditFormFrame with a
 * logo panel on one side and a fixed-width column of fields on the other, then wires cancel, save
 * and the "same address" check box. save() validates the required fields, asks for confirmation
 * when the e-mail address changes, and then awaits _updateClient(). _updateClient() sends every
 * field through ScreenRequest and reports the outcome in a dialog. The _saving flag together with
 * the disabled Save button keeps saves from overlapping. QPointer guards cover the screen being
 * destroyed while a dialog or request is being awaited.
 */
#include "screens/client/client_edit_screen.h"

#include "classes/assets.h"
#include "classes/providers/provider_client.h"
#include "classes/validation/kv_email_validator.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/edit_form_frame.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

const QString ClientEditScreen::refusedText = QStringLiteral("Your details could not be saved. Please try again.");
const QString ClientEditScreen::signInChangeTitle = QStringLiteral("Change the sign-in e-mail?");
const QString ClientEditScreen::signInChangeText =
    QStringLiteral("The e-mail address is also how your organisation signs in. After saving, sign in with %2 "
                   "instead of %1. Save the new address?");

namespace {
// Width of the field column, and the height in text lines of the two address areas.
constexpr int fieldWidth = 420;
constexpr int addressLines = 5;

// A check box whose box is drawn plainly: a dark blue outline, green with a white tick while
// ticked (the theme's style draws no visible box on white).
class KVCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The base class paints first, for the text and focus; the box is then painted over its
    // indicator rectangle, inset by 1 on every side. The tick points are fractions of the box: in
    // a 14×14 box at the origin they fall at (2.8, 7.3), (5.9, 10.4) and (11.2, 3.9). The outline
    // is green when the box is ticked or has focus, and dark blue otherwise.
    void paintEvent(QPaintEvent* event) override
    {
        QCheckBox::paintEvent(event);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRectF box =
            QRectF(style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this)).adjusted(1, 1, -1, -1);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool ticked = isChecked();
        painter.setPen(QPen(ticked ? Theme::green : (hasFocus() ? Theme::green : Theme::darkBlue), 2));
        painter.setBrush(ticked ? Theme::green : QColor(Qt::white));
        painter.drawRoundedRect(box, 2, 2);
        if (ticked) {
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF({QPointF(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52),
                                            QPointF(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74),
                                            QPointF(box.left() + box.width() * 0.8, box.top() + box.height() * 0.28)}));
        }
    }
};
} // namespace

// The box starts ticked only when the stored postal and physical addresses are exactly equal
// strings.
ClientEditScreen::ClientEditScreen(const KVClient& client, QWidget* parent)
    : QWidget(parent), _client(client), _clientStore(&Providers::client()),
      _sameAsPhysical(client.postalAddress == client.physicalAddress)
{
    setObjectName(QStringLiteral("client_edit_screen"));
    auto* frame = new EditFormFrame(
        QStringLiteral("Edit your details"),
        {QStringLiteral("client_edit_form"), QStringLiteral("save_button"), QStringLiteral("cancel_button")},
        EditFormFrame::Buttons::fullWidth, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Left: the application's own logo on dark blue.
    auto* brand = new QWidget(this);
    brand->setObjectName(QStringLiteral("client_edit_brand"));
    brand->setAttribute(Qt::WA_StyledBackground);
    brand->setStyleSheet(QStringLiteral("#client_edit_brand { background: %1; }").arg(Theme::darkBlue.name()));
    auto* brandLayout = new QVBoxLayout(brand);
    auto* logo = new QLabel(brand);
    logo->setObjectName(QStringLiteral("client_edit_logo"));
    logo->setAccessibleName(QStringLiteral("Donor Management System"));
    // A missing or unreadable image leaves the label empty instead of failing.
    const QPixmap pixmap(Assets::path(QStringLiteral("images/dms_logo.png")));
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaledToWidth(280, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    brandLayout->addWidget(logo);
    frame->setSide(brand, 2, 3);

    // Right: the fields in one narrow, scrollable column.
    QWidget* form = frame->form();
    form->setFixedWidth(fieldWidth);
    QVBoxLayout* fields = frame->column();
    fields->setSpacing(12);

    // Each helper appends to the column in call order, so the order of the calls below is the
    // top-down order on screen. Optional fields get no rule, while the address areas always get
    // the required rule.
    auto line = [&](const char* identifier, const char* label, const QString& value, bool required) {
        auto* field = new KVTextField(QString::fromLatin1(identifier), QString::fromLatin1(label),
                                      FieldDecoration::secondaryTextFormFieldDecoration, form);
        field->setText(value);
        if (required)
            field->setRule(&KVRequiredFieldValidator::validate);
        fields->addWidget(field);
        return field;
    };
    auto area = [&](const char* identifier, const char* label, const QString& value) {
        auto* field =
            new KVTextAreaField(QString::fromLatin1(identifier), QString::fromLatin1(label), addressLines, form);
        field->setText(value);
        field->setRule(&KVRequiredFieldValidator::validate);
        fields->addWidget(field);
        return field;
    };

    _clientName = line("client_name_text_form_field", "Client Name (English)", client.clientName, true);
    _clientNameAf = line("client_name_af_text_form_field", "Client Name (Afrikaans)", client.clientName_af, true);
    // Required only: the e-mail address is not checked for its form here.
    _emailAddress = line("email_address_text_form_field", "Email Address", client.emailAddress, true);
    _telephone = line("telephone_text_form_field", "Telephone", client.telephone, true);
    _physicalAddress = area("physical_address_text_form_field", "Physical Address", client.physicalAddress);
    _postalAddress = area("postal_address_text_form_field", "Postal Address", client.postalAddress);

    _sameCheckBox = new KVCheckBox(QStringLiteral("Same as Physical Address?"), form);
    _sameCheckBox->setObjectName(QStringLiteral("same_as_physical_address_checkbox"));
    // With AlignAbsolute the right alignment is not mirrored, so the check box stays at the right
    // edge of the column.
    _sameCheckBox->setLayoutDirection(Qt::RightToLeft); // box after the text, at the right edge
    _sameCheckBox->setChecked(_sameAsPhysical);
    fields->addWidget(_sameCheckBox, 0, Qt::AlignRight | Qt::AlignAbsolute);

    _fundNumber =
        line("fund_number_text_form_field", "Fund Number (Optional)", client.fundNumber.value_or(QString()), false);
    _npoNumber =
        line("npo_number_text_form_field", "NPO Number (Optional)", client.npoNumber.value_or(QString()), false);
    _ngoNumber =
        line("ngo_number_text_form_field", "NGO Number (Optional)", client.ngoNumber.value_or(QString()), false);
    _pboNumber =
        line("pbo_number_text_form_field", "PBO Number (Optional)", client.pboNumber.value_or(QString()), false);
    _incomeTaxNumber = line("income_tax_number_text_form_field", "Income Tax Number (Optional)",
                            client.incomeTaxNumber.value_or(QString()), false);
    // Who SARS asks about the IT3(d) return; the return is refused without them.
    _sarsContactName = line("sars_contact_name_text_form_field", "SARS Contact Name (Optional)",
                            client.sarsContactName.value_or(QString()), false);
    _sarsContactTelephone = line("sars_contact_telephone_text_form_field", "SARS Contact Telephone (Optional)",
                                 client.sarsContactTelephone.value_or(QString()), false);
    _sarsContactEmail = line("sars_contact_email_text_form_field", "SARS Contact Email (Optional)",
                             client.sarsContactEmail.value_or(QString()), false);
    _sarsSourceId = line("sars_source_id_text_form_field", "SARS Source Identifier (Optional)",
                         client.sarsSourceId.value_or(QString()), false);

    _save = frame->saveButton();
    _cancel = frame->cancelButton();

    // Focusing the screen puts the cursor in the English name field.
    setFocusProxy(_clientName->lineEdit());

    connect(frame, &EditFormFrame::cancelled, this, &ClientEditScreen::close);
    connect(frame, &EditFormFrame::saveRequested, this, [this] { save(); });
    // Later edits to the physical address are not mirrored into the postal address. Unticking
    // empties the postal address, and because that field is required, saving then fails until it
    // is filled in again.
    connect(_sameCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        _sameAsPhysical = checked;
        // Copied once when ticked; emptied when unticked.
        _postalAddress->setText(checked ? _physicalAddress->text() : QString());
    });
}

void ClientEditScreen::close()
{
    // Without a Navigator above this widget, nothing happens.
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

QCoro::Task<> ClientEditScreen::save()
{
    // A second click while a save is awaiting a dialog or the request returns here at once.
    if (_saving)
        co_return;
    // Every field shows its message, so validate them all before deciding; the first fault,
    // top down, comes into view with the focus.
    QWidget* firstField = nullptr;
    QWidget* firstEditor = nullptr;
    const auto check = [&](bool ok, QWidget* field, QWidget* editor) {
        if (!ok && !firstField) {
            firstField = field;
            firstEditor = editor;
        }
    };
    // Only these six fields are validated; the optional numbers and SARS fields never block a
    // save.
    for (KVTextField* field : {_clientName, _clientNameAf, _emailAddress, _telephone})
        check(field->validate(), field, field->lineEdit());
    for (KVTextAreaField* field : {_physicalAddress, _postalAddress})
        check(field->validate(), field, field->textEdit());
    if (firstField) {
        revealFault(firstField, firstEditor);
        co_return;
    }
    // From here on, every await may outlive the screen, so members are touched only after checking
    // self.
    QPointer<ClientEditScreen> self(this);
    _saving = true;
    _save->setEnabled(false);
    // The address is also the organisation's sign-in: say so before it changes.
    const QString newEmail = _emailAddress->text().trimmed();
    if (QString::compare(newEmail, _client.emailAddress.trimmed(), Qt::CaseInsensitive) != 0) {
        // Named, not a temporary of the awaited call: g++ 12 can free such a temporary twice.
        const QString question = signInChangeText.arg(_client.emailAddress.trimmed(), newEmail);
        const bool yes = co_await Dialogs::confirm(this, signInChangeTitle, question);
        if (!self)
            co_return;
        // Declining re-enables Save and puts the cursor in the e-mail field so the address can be
        // changed back.
        if (!yes) {
            _saving = false;
            _save->setEnabled(true);
            revealFault(_emailAddress, _emailAddress->lineEdit());
            co_return;
        }
    }
    // The screen may have been closed and destroyed during the update, for example after a
    // success, so the flags are reset only through self.
    co_await _updateClient();
    if (self) {
        self->_saving = false;
        self->_save->setEnabled(true);
    }
}

QCoro::Task<> ClientEditScreen::_updateClient()
{
    ClientProvider* store = _clientStore;
    // Called at once, while the form is certainly there: the store keeps copies of the texts.
    const auto request = [this, store] {
        // A client with no id hash or id sends an empty string and 0 in their places.
        return store->updateClient(_client.clientIdHash.value_or(QString()), _client.clientId.value_or(0),
                                   _clientName->text(), _clientNameAf->text(), _emailAddress->text(),
                                   _telephone->text(), _postalAddress->text(), _physicalAddress->text(),
                                   _fundNumber->text(), _npoNumber->text(), _ngoNumber->text(), _pboNumber->text(),
                                   _incomeTaxNumber->text(),
                                   ClientProvider::SarsSettings{_sarsContactName->text(), _sarsContactTelephone->text(),
                                                                _sarsContactEmail->text(), _sarsSourceId->text()});
    };
    // On a failure nothing is saved: the form stays open with what was typed.
    const ScreenReply<bool> updated = co_await ScreenRequest::run(this, request);
    // A reply that tests false ends the save with no dialog; otherwise its value tells whether the
    // service accepted the update.
    if (!updated)
        co_return;
    QPointer<ClientEditScreen> self(this);
    if (!*updated) {
        // The service's reason ("The e-mail address is not valid.") says what to fix.
        const QString reason = RequestFailure::reason(store->lastRefusal()).value_or(refusedText);
        co_await Dialogs::alert(self, QStringLiteral("Error"), reason);
        co_return;
    }
    co_await Dialogs::alert(self, QStringLiteral("Success"), QStringLiteral("Successfully updated your details."));
    // The screen is closed only if it still exists once the success dialog is dismissed.
    if (self)
        self->close();
}
