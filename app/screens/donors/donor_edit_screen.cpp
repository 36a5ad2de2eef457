/*
 * Adds a new donor or edits a given one. The constructor builds three framed blocks (personal
 * details, addresses, contact) inside an EditFormFrame, fills them from the donor or with a
 * suggested number, and only then connects the handlers that react to category and ID type changes
 * by relabelling, proposing choices and revalidating dependent fields. Several field rules call
 * _sarsProblem, which builds a whole KVDonor from the current widgets through _buildDonor and runs
 * DonorChecks on it, so one field's message can depend on others; this is why changes trigger
 * revalidate on related fields. Saving validates in form order, checks the number against the
 * loaded list, stores through ScreenRequest::forClient with _saving blocking repeats, emits saved,
 * shows the outcome and on success pops the screen.
 */
#include "screens/donors/donor_edit_screen.h"

#include "classes/display_formats.h"
#include "classes/donor_helper.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/validation/kv_email_validator.h"
#include "core/nv_network.h"
#include "donor_names.h"
#include "main_providers.h"
#include "navigator.h"
#include "sars/countries.h"
#include "sars/donor_checks.h"
#include "sars/nature_of_person.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "theme/multi_line_field.h"
#include "theme/theme.h"
#include "widgets/date_picker.h"
#include "widgets/dialogs.h"
#include "widgets/edit_form_frame.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Messages shared by the field rules, the number check before saving and the failed-save dialog.
const QString requiredText = QStringLiteral("Required");
const QString tradingNameText = QStringLiteral("Trading name is required for any category other than Natural Person.");
const QString duplicateNumberText = QStringLiteral("Donor number must be unique.");
const QString notSavedText = QStringLiteral("The donor could not be saved. Please try again.");

// What a failed save tells: a number taken meanwhile (the list it was checked against can be
// older than the service's), else the request's own message.
QString failureText(std::exception_ptr error)
{
    // Rethrowing is the way to inspect the stored exception's type: a network refusal with status
    // 409 becomes the duplicate-number text, and any other status or exception type falls through
    // to the request's own message.
    try {
        std::rethrow_exception(error);
    } catch (const NVNetworkException& refused) {
        if (refused.statusCode() == 409)
            return duplicateNumberText;
    } catch (...) {
    }
    return RequestFailure::message(error);
}
// Horizontal spacing, in pixels, between fields in every row and between the lower blocks.
constexpr int gap = 10;
// The most digits a user may type; both the validator's pattern and the initial maximum length use
// it.
constexpr int typedNumberDigits = 9;

// A parent or guardian is a person too: names, an identity number, no trading name needed.
bool isPerson(std::optional<DonorCategory> category)
{
    // No chosen category compares unequal to both, so an empty drop-down counts as not a person:
    // the ID type row is hidden and a trading name is asked for.
    return category == DonorCategory::naturalPerson || category == DonorCategory::parentGuardian;
}

// "Donor number must be unique: number 2 belongs to Karoo Farms."
QString duplicateNumberNaming(const KVDonorRedacted& holder)
{
    // simplified turns a name made only of blanks into an empty string, which then reads "another
    // donor".
    const QString name = DonorNames::display(holder).simplified();
    return QStringLiteral("Donor number must be unique: number %1 belongs to %2.")
        .arg(holder.donorNumber)
        .arg(name.isEmpty() ? QStringLiteral("another donor") : name);
}

// The label doubles as the accessible name, so screen readers announce the same words as shown.
KVTextField* textField(const QString& identifier, const QString& label, int width, QWidget* parent)
{
    auto* field = new KVTextField(identifier, label, FieldDecoration::secondaryTextFormFieldDecoration, parent);
    field->lineEdit()->setAccessibleName(label);
    field->setFixedWidth(width);
    return field;
}

// Each enum member is stored as item data so chosen<Enum> can read it back; starting at index -1
// leaves the shown text empty, which the "Required" rules treat as no choice.
template <typename Enum>
KVDropdownField* dropdown(const QString& identifier, const QString& label, const std::vector<Enum>& members,
                          QWidget* parent)
{
    auto* field = new KVDropdownField(identifier, label, parent);
    field->comboBox()->setAccessibleName(label);
    field->setFixedWidth(300);
    for (const Enum member : members)
        field->comboBox()->addItem(displayText(member), QVariant::fromValue(member));
    field->comboBox()->setCurrentIndex(-1);
    return field;
}

// Stretches at both ends centre the row; AlignTop lines fields of different heights up by their
// top edge.
QHBoxLayout* centredRow(QVBoxLayout* column, QList<QWidget*> fields)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(gap);
    row->addStretch(1);
    for (QWidget* field : fields)
        row->addWidget(field, 0, Qt::AlignTop);
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

// column is an out parameter: it receives the frame's layout, already holding the centred heading,
// so the caller adds its rows below. The selector names the frame itself so nested frames don't
// inherit the border.
QFrame* block(const QString& identifier, const QString& heading, QWidget* parent, QVBoxLayout*& column)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(identifier);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; background: white; }")
                             .arg(identifier, Theme::darkBlue.name()));
    column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);
    auto* title = new QLabel(heading, frame);
    title->setStyleSheet(QStringLiteral("font-size: 20px; color: black;"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    return frame;
}

template <typename Enum> std::optional<Enum> chosen(const KVDropdownField* field)
{
    // At index -1 currentData is invalid, which gives nullopt rather than a default member.
    const QVariant value = field->comboBox()->currentData();
    if (!value.isValid())
        return std::nullopt;
    return value.value<Enum>();
}

void choose(KVDropdownField* field, const QVariant& value)
{
    // findData returns -1 for a value not in the list, which clears the choice instead of keeping
    // the old one.
    field->comboBox()->setCurrentIndex(field->comboBox()->findData(value));
}

} // namespace

// Digits only, at most nine of them when typed; a number the form was given (the stored one,
// or the suggestion) stays whole whatever its length, so that saving never shortens it. The
// validator keeps that number itself: the line edit asks it even while the screen is destroyed.
class DonorEditScreen::NumberValidator : public QValidator {
public:
    using QValidator::QValidator;
    QString kept;

    // Acceptable when the input equals the kept number exactly or is zero to nine digits; empty
    // passes here and is left to the required rule. Example: kept "1234567890" is accepted,
    // deleting one digit gives a nine-digit value that passes the pattern, but changing one of its
    // ten digits is Invalid.
    State validate(QString& input, int&) const override
    {
        // Built once for every instance; anchored so the whole input must match, not just a part.
        static const QRegularExpression typed(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{0,%1}").arg(typedNumberDigits)));
        return input == kept || typed.match(input).hasMatch() ? Acceptable : Invalid;
    }
};

DonorEditScreen::DonorEditScreen(std::optional<KVDonor> donor, QWidget* parent)
    : QWidget(parent), _donor(std::move(donor)), _clientStore(&Providers::client()), _donorStore(&Providers::donor())
{
    setObjectName(QStringLiteral("donor_edit_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#donor_edit_screen, #donor_form { background: white; }"));
    // isAddMode picks the heading; the frame supplies the form widget, its column and the save and
    // cancel buttons used below.
    auto* frame = new EditFormFrame(
        isAddMode() ? QStringLiteral("Add new donor") : QStringLiteral("Edit donor"),
        {QStringLiteral("donor_form"), QStringLiteral("donor_save_button"), QStringLiteral("donor_cancel_button")},
        EditFormFrame::Buttons::centred, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frame);
    QWidget* form = frame->form();
    QVBoxLayout* formColumn = frame->column();

    formColumn->addWidget(_buildPersonalBlock(form), 0, Qt::AlignHCenter);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(gap);
    lower->addStretch(1);
    lower->addWidget(_buildAddressBlock(form), 0, Qt::AlignTop);
    lower->addWidget(_buildContactBlock(form), 0, Qt::AlignTop);
    lower->addStretch(1);
    formColumn->addLayout(lower);
    _saveButton = frame->saveButton();

    // A new donor gets the next number from the donor list as last loaded, not from the service.
    if (_donor)
        _fill(*_donor);
    else
        _showNumber(_donorStore->suggestDonorNumber()); // from the list as last loaded
    // Runs after filling because it reads the chosen category: relabels the ID number and shows or
    // hides the ID type row.
    _onCategoryChanged();
    _proposeDocument();

    // Connected after filling, so loading a stored donor never runs the category handler's
    // clearing or nature-of-person proposal.
    connect(frame, &EditFormFrame::cancelled, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    connect(frame, &EditFormFrame::saveRequested, this, [this] { _save(); });
    connect(_category->comboBox(), &QComboBox::currentIndexChanged, this, [this] {
        _onCategoryChanged();
        // Leaving the person categories clears ID type and country, including stored text shown
        // only as placeholder, so no hidden value is saved.
        if (!isPerson(selectedCategory())) {
            _idType->comboBox()->setCurrentIndex(-1);
            _idType->comboBox()->setPlaceholderText(QString());
            _countryOfIssue->comboBox()->setCurrentIndex(-1);
            _countryOfIssue->comboBox()->setPlaceholderText(QString());
        }
        // A proposal the user may change.
        if (const auto category = selectedCategory())
            choose(_natureOfPerson, NatureOfPerson::proposalFor(*category));
        _proposeDocument();
        // The rules of these fields follow the category: a shown message may no longer hold.
        for (KVTextField* field : {_firstName, _lastName, _tradingName, _idNumber})
            field->revalidate();
    });
    // The ID type decides the country proposal and what DonorChecks expects of the ID number and
    // country, so both are checked again.
    connect(_idType->comboBox(), &QComboBox::currentIndexChanged, this, [this] {
        _proposeDocument();
        _idNumber->revalidate();
        _countryOfIssue->revalidate();
    });
    // The ID number's checks also depend on the nature of person.
    connect(_natureOfPerson->comboBox(), &QComboBox::currentIndexChanged, _idNumber, &KVTextField::revalidate);
    connect(_sameAsPhysical, &QCheckBox::toggled, this, [this](bool checked) {
        // A copy once; the postal field stays editable and is not kept in step.
        _postalAddress->setText(checked ? _physicalAddress->text() : QString());
    });
    // Focusing the screen puts the caret in the donor number.
    setFocusProxy(_number->lineEdit());
}

QWidget* DonorEditScreen::_buildPersonalBlock(QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* frame =
        block(QStringLiteral("donor_personal_block"), QStringLiteral("Donor Personal Details"), parent, column);

    _number = textField(QStringLiteral("donor_number_field"), QStringLiteral("Donor Nr."), 300, frame);
    // Digits only: "Save" always meets a number it can read.
    _numberValidator = new NumberValidator(_number->lineEdit());
    _number->lineEdit()->setValidator(_numberValidator);
    // _showNumber raises this limit when it shows a longer given number.
    _number->lineEdit()->setMaxLength(typedNumberDigits);
    _number->setRule([](const QString& text) { return KVRequiredFieldValidator::validate(text); });
    _category =
        dropdown(QStringLiteral("donor_category_dropdown"), QStringLiteral("Category"), allDonorCategories(), frame);
    // A drop-down rule receives the shown text; empty means nothing chosen.
    _category->setRule([](const QString& text) { return text.isEmpty() ? std::optional(requiredText) : std::nullopt; });
    _status = dropdown(QStringLiteral("donor_status_dropdown"), QStringLiteral("Status"), allDonorStatuses(), frame);
    _status->setRule([](const QString& text) { return text.isEmpty() ? std::optional(requiredText) : std::nullopt; });
    centredRow(column, {_number, _category, _status});

    _title = textField(QStringLiteral("donor_title_field"), QStringLiteral("Title"), 150, frame);
    _firstName = textField(QStringLiteral("donor_first_name_field"), QStringLiteral("Name"), 295, frame);
    _lastName = textField(QStringLiteral("donor_last_name_field"), QStringLiteral("Last Name"), 295, frame);
    _initials = textField(QStringLiteral("donor_initials_field"), QStringLiteral("Initials"), 150, frame);
    // Read at validation time, not when the rule is set, so a category change needs the revalidate
    // calls in the category handler.
    const auto requiredForPerson = [this](const QString& text) -> std::optional<QString> {
        if (text.isEmpty() && isPerson(selectedCategory()))
            return requiredText;
        return std::nullopt;
    };
    _firstName->setRule(requiredForPerson);
    _lastName->setRule(requiredForPerson);
    centredRow(column, {_title, _firstName, _lastName, _initials});

    _tradingName = textField(QStringLiteral("donor_trading_name_field"), QStringLiteral("Trading Name"), 300, frame);
    // The inverse of the person rule: every non-person category, and no category, needs a trading
    // name.
    _tradingName->setRule([this](const QString& text) -> std::optional<QString> {
        if (text.isEmpty() && !isPerson(selectedCategory()))
            return tradingNameText;
        return std::nullopt;
    });
    _idNumber = textField(QStringLiteral("donor_id_number_field"), QStringLiteral("ID Number"), 300, frame);
    // The passed text is ignored: _buildDonor reads the widget itself, and the message is whatever
    // DonorChecks reports for that field name.
    _idNumber->setRule([this](const QString&) { return _sarsProblem(QStringLiteral("donorIDNumber")); });
    _incomeTaxNumber =
        textField(QStringLiteral("donor_income_tax_number_field"), QStringLiteral("Income Tax Number"), 300, frame);
    _incomeTaxNumber->setRule([this](const QString&) { return _sarsProblem(QStringLiteral("donorIncomeTaxNumber")); });
    centredRow(column, {_tradingName, _idNumber, _incomeTaxNumber});

    _natureOfPerson = new KVDropdownField(QStringLiteral("donor_nature_of_person_dropdown"),
                                          QStringLiteral("Nature Of Person"), frame);
    _natureOfPerson->comboBox()->setAccessibleName(QStringLiteral("Nature Of Person"));
    _natureOfPerson->setFixedWidth(300);
    // The code is the item data; _fill and the category handler choose by it, not by the shown
    // text.
    for (const NatureOfPersonRow& row : NatureOfPerson::all())
        _natureOfPerson->comboBox()->addItem(row.text, row.code);
    _natureOfPerson->comboBox()->setCurrentIndex(-1);
    // An empty choice gets its own message before DonorChecks is asked about the chosen code.
    _natureOfPerson->setRule([this](const QString& text) -> std::optional<QString> {
        if (text.isEmpty())
            return QStringLiteral("Choose the nature of person");
        return _sarsProblem(QStringLiteral("natureOfPerson"));
    });
    // Holding ID type and country in one widget lets _onCategoryChanged hide or show both at once.
    _naturalPersonRow = new QWidget(frame);
    _naturalPersonRow->setObjectName(QStringLiteral("natural_person_row"));
    auto* npLayout = new QHBoxLayout(_naturalPersonRow);
    npLayout->setContentsMargins(0, 0, 0, 0);
    npLayout->setSpacing(gap);
    _idType = new KVDropdownField(QStringLiteral("donor_id_type_field"), QStringLiteral("ID Type"), _naturalPersonRow);
    _idType->comboBox()->setAccessibleName(QStringLiteral("ID Type"));
    _idType->setFixedWidth(300);
    // _proposeDocument picks index 0 for a person without a type.
    _idType->comboBox()->addItems(NatureOfPerson::idTypes());
    _idType->comboBox()->setCurrentIndex(-1);
    _countryOfIssue = new KVDropdownField(QStringLiteral("donor_country_of_issue_field"),
                                          QStringLiteral("Country Of Issue"), _naturalPersonRow);
    _countryOfIssue->comboBox()->setAccessibleName(QStringLiteral("Country Of Issue"));
    _countryOfIssue->setFixedWidth(300);
    for (const Country& country : Countries::all())
        _countryOfIssue->comboBox()->addItem(country.name);
    _countryOfIssue->comboBox()->setCurrentIndex(-1);
    // A stored text outside the list stays in view (as the placeholder) until one is chosen.
    const auto chooseAgain = [this](KVDropdownField* field, const QString& what) {
        return [this, field, what](const QString& text) -> std::optional<QString> {
            if (!isPerson(selectedCategory()) || !text.isEmpty())
                return field == _countryOfIssue && !text.isEmpty() ? _sarsProblem(QStringLiteral("countryOfIssue"))
                                                                   : std::nullopt;
            const QString stored = field->comboBox()->placeholderText();
            if (!stored.isEmpty())
                return QStringLiteral("Choose the %1 again: \"%2\" is not in the list").arg(what, stored);
            return QStringLiteral("Choose the %1").arg(what);
        };
    };
    _idType->setRule(chooseAgain(_idType, QStringLiteral("ID type")));
    _countryOfIssue->setRule(chooseAgain(_countryOfIssue, QStringLiteral("country of issue")));
    npLayout->addWidget(_idType, 0, Qt::AlignTop);
    npLayout->addWidget(_countryOfIssue, 0, Qt::AlignTop);
    auto* sarsRow = new QHBoxLayout;
    sarsRow->setSpacing(gap);
    sarsRow->addStretch(1);
    sarsRow->addWidget(_natureOfPerson, 0, Qt::AlignTop);
    sarsRow->addWidget(_naturalPersonRow, 0, Qt::AlignTop);
    sarsRow->addStretch(1);
    column->addLayout(sarsRow);

    _language = new KVDropdownField(QStringLiteral("donor_language_dropdown"), QStringLiteral("Language"), frame);
    _language->comboBox()->setAccessibleName(QStringLiteral("Language"));
    _language->setFixedWidth(300);
    // Shown by name with the language key as data; _fill chooses by key and _buildDonor saves the
    // key.
    for (const auto& [key, name] : donorLanguages())
        _language->comboBox()->addItem(name, key);
    _language->comboBox()->setCurrentIndex(-1);
    _language->setRule([](const QString& text) { return text.isEmpty() ? std::optional(requiredText) : std::nullopt; });
    // Gender has no rule: leaving it empty saves DonorGender::notSpecified.
    _gender = dropdown(QStringLiteral("donor_gender_dropdown"), QStringLiteral("Gender"), allDonorGenders(), frame);
    _birthDateField = textField(QStringLiteral("donor_birth_date_field"), QStringLiteral("Birth Date"), 300, frame);
    // Read-only, so a birth date can only come from the date picker.
    _birthDateField->lineEdit()->setReadOnly(true);
    _birthDateField->lineEdit()->setCursor(Qt::PointingHandCursor);
    DatePicker::openOnActivation(_birthDateField->lineEdit(), [this] { _pickBirthDate(); });
    centredRow(column, {_language, _gender, _birthDateField});
    return frame;
}

QWidget* DonorEditScreen::_buildAddressBlock(QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* frame = block(QStringLiteral("donor_address_block"), QStringLiteral("Donor Addresses"), parent, column);
    // Bounds the address block's width within the lower row.
    frame->setMaximumWidth(510);
    frame->setMinimumWidth(420);
    _physicalAddress = new KVMultiLineField(QStringLiteral("donor_physical_address_field"),
                                            QStringLiteral("Physical Address"), 4, frame);
    column->addWidget(_physicalAddress);
    _sameAsPhysical = new QCheckBox(QStringLiteral("Same as Physical Address"), frame);
    _sameAsPhysical->setObjectName(QStringLiteral("same_as_physical_address_check_box"));
    // Puts the box to the right of its text.
    _sameAsPhysical->setLayoutDirection(Qt::RightToLeft);
    // Both states styled: styling only the ticked one leaves the unticked box undrawn.
    _sameAsPhysical->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %2;"
                       " border-radius: 2px; background: white; }"
                       "QCheckBox::indicator:checked { background: %1; border-color: %1; }")
            .arg(Theme::green.name(), Theme::darkBlue.name()));
    column->addWidget(_sameAsPhysical, 0, Qt::AlignRight);
    _postalAddress =
        new KVMultiLineField(QStringLiteral("donor_postal_address_field"), QStringLiteral("Postal Address"), 4, frame);
    column->addWidget(_postalAddress);
    return frame;
}

QWidget* DonorEditScreen::_buildContactBlock(QWidget* parent)
{
    QVBoxLayout* column = nullptr;
    QFrame* frame =
        block(QStringLiteral("donor_contact_block"), QStringLiteral("Donor Contact Details"), parent, column);
    _email = textField(QStringLiteral("donor_email_address_field"), QStringLiteral("Email Address"), 405, frame);
    _mobile = textField(QStringLiteral("donor_mobile_number_field"), QStringLiteral("Mobile Number"), 405, frame);
    _telephone =
        textField(QStringLiteral("donor_telephone_number_field"), QStringLiteral("Telephone Number"), 405, frame);
    _email->setRule(&KVEmailFieldValidator::validateCaptured);
    _mobile->setRule(&KVTelephoneFieldValidator::validate);
    _telephone->setRule(&KVTelephoneFieldValidator::validate);
    for (KVTextField* field : {_email, _mobile, _telephone})
        column->addWidget(field, 0, Qt::AlignHCenter);
    // Direct marketing (POPIA section 69): asked of the donor, recorded with its date on saving.
    _marketingConsent = dropdown(QStringLiteral("donor_marketing_consent_dropdown"),
                                 QStringLiteral("Direct Marketing Consent"), allMarketingConsents(), frame);
    _marketingConsent->setFixedWidth(405);
    // A new donor starts at notAsked; _fill replaces it with the stored answer.
    choose(_marketingConsent, QVariant::fromValue(MarketingConsent::notAsked));
    column->addWidget(_marketingConsent, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return frame;
}

// Runs on every show, so the number field takes focus each time the screen appears, not only the
// first.
void DonorEditScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _number->lineEdit()->setFocus();
}

std::optional<DonorCategory> DonorEditScreen::selectedCategory() const
{
    return chosen<DonorCategory>(_category);
}

// kept and the maximum length are set before the text, since QLineEdit truncates text longer than
// maxLength. Example: a 12-digit number sets maxLength to 12 and is accepted whole as kept.
void DonorEditScreen::_showNumber(qint64 number)
{
    const QString text = QString::number(number);
    _numberValidator->kept = text;
    _number->lineEdit()->setMaxLength(std::max<int>(typedNumberDigits, int(text.size())));
    _number->setText(text);
}

void DonorEditScreen::_fill(const KVDonor& d)
{
    _showNumber(d.donorNumber);
    choose(_category, QVariant::fromValue(d.donorCategory));
    choose(_status, QVariant::fromValue(d.donorStatus));
    _title->setText(d.donorTitle.value_or(QString()));
    _firstName->setText(d.donorFirstName.value_or(QString()));
    _lastName->setText(d.donorLastName.value_or(QString()));
    _initials->setText(d.donorInitials.value_or(QString()));
    _tradingName->setText(d.donorTradingName.value_or(QString()));
    _idNumber->setText(d.donorIDNumber);
    _incomeTaxNumber->setText(d.donorIncomeTaxNumber);
    // A stored text not in the list stays visible as the placeholder; see _showChoice.
    _showChoice(_idType, d.donorIDType.value_or(QString()));
    _showChoice(_countryOfIssue, d.countryOfIssue.value_or(QString()));
    // A donor stored before natures of person were kept gets the category's proposal.
    const QString nature = d.natureOfPerson.value_or(NatureOfPerson::proposalFor(d.donorCategory));
    choose(_natureOfPerson, nature);
    // A key outside the languages list leaves the drop-down without a choice ("Required").
    choose(_language, d.donorLanguage);
    choose(_gender, QVariant::fromValue(d.donorGender));
    // Without a stored birth date _birthDate keeps its earlier value, empty on a freshly built
    // screen.
    if (d.donorBirthDate)
        _birthDate = d.donorBirthDate->date();
    _showBirthDate();
    _physicalAddress->setText(d.donorPhysicalAddress);
    _postalAddress->setText(d.donorPostalAddress);
    _email->setText(d.donorEmailAddress);
    _mobile->setText(d.donorMobileNumber.value_or(QString()));
    _telephone->setText(d.donorTelephoneNumber.value_or(QString()));
    choose(_marketingConsent, QVariant::fromValue(d.marketingConsent));
}

// No category counts as not a person, so a new form starts with the label "Registration Number"
// and the ID type row hidden.
void DonorEditScreen::_onCategoryChanged()
{
    const bool person = isPerson(selectedCategory());
    const QString label = person ? QStringLiteral("ID Number") : QStringLiteral("Registration Number");
    _idNumber->labelWidget()->setText(label);
    _idNumber->lineEdit()->setAccessibleName(label);
    _naturalPersonRow->setVisible(person);
}

// Example: a stored "Passport" that is in the list is selected and the placeholder cleared; a text
// not found gives index -1 and shows that text as the placeholder, which the chooseAgain rule
// quotes.
void DonorEditScreen::_showChoice(KVDropdownField* field, const QString& text)
{
    QComboBox* combo = field->comboBox();
    const int index = combo->findText(text);
    combo->setCurrentIndex(index);
    combo->setPlaceholderText(index < 0 ? text : QString());
}

void DonorEditScreen::_proposeDocument()
{
    if (!isPerson(selectedCategory()))
        return;
    QComboBox* type = _idType->comboBox();
    // A person without a type (new, or stored before types were checked) is proposed the
    // South African ID; a stored type outside the list waits to be chosen again.
    if (type->currentIndex() < 0 && type->placeholderText().isEmpty())
        type->setCurrentIndex(0);
    QComboBox* country = _countryOfIssue->comboBox();
    // A country is proposed only when none is chosen; an existing choice is never replaced.
    if (type->currentText() == NatureOfPerson::saIdType() && country->currentIndex() < 0)
        country->setCurrentIndex(0); // South Africa
}

// Builds the full donor and runs every check on each call, returning only the first message for
// the named field; every rule that calls it repeats this work.
std::optional<QString> DonorEditScreen::_sarsProblem(const QString& field) const
{
    for (const DonorProblem& problem : DonorChecks::problems(_buildDonor(), DonorChecks::capture)) {
        if (problem.field == field)
            return problem.message;
    }
    return std::nullopt;
}

void DonorEditScreen::_showBirthDate()
{
    _birthDateField->setText(_birthDate ? DisplayFormats::dateTable(*_birthDate) : QString());
}

QCoro::Task<> DonorEditScreen::_pickBirthDate()
{
    QPointer<DonorEditScreen> self(this);
    const QDate today = QDate::currentDate();
    // Opens at the stored date or today and allows 1900-01-01 up to today, so no future birth date
    // can be picked.
    const std::optional<QDate> picked = co_await DatePicker::pick(this, QStringLiteral("Birth Date"),
                                                                  _birthDate.value_or(today), QDate(1900, 1, 1), today);
    // A cancelled picker or a screen destroyed while the picker was open changes nothing.
    if (!self || !picked)
        co_return;
    _birthDate = picked;
    _showBirthDate();
    _idNumber->revalidate(); // an SA ID number must agree with the birth date
}

// Every field's validate still runs, so each shows its own message; only the first failing field
// and its editor are passed to revealFault.
bool DonorEditScreen::_validate()
{
    // In the order of the form, so that the first fault is the one nearest the top.
    QWidget* firstField = nullptr;
    QWidget* firstEditor = nullptr;
    const auto check = [&](bool ok, QWidget* field, QWidget* editor) {
        if (!ok && !firstField) {
            firstField = field;
            firstEditor = editor;
        }
    };
    check(_number->validate(), _number, _number->lineEdit());
    check(_category->validate(), _category, _category->comboBox());
    check(_status->validate(), _status, _status->comboBox());
    check(_firstName->validate(), _firstName, _firstName->lineEdit());
    check(_lastName->validate(), _lastName, _lastName->lineEdit());
    check(_tradingName->validate(), _tradingName, _tradingName->lineEdit());
    check(_idNumber->validate(), _idNumber, _idNumber->lineEdit());
    check(_incomeTaxNumber->validate(), _incomeTaxNumber, _incomeTaxNumber->lineEdit());
    check(_natureOfPerson->validate(), _natureOfPerson, _natureOfPerson->comboBox());
    check(_idType->validate(), _idType, _idType->comboBox());
    check(_countryOfIssue->validate(), _countryOfIssue, _countryOfIssue->comboBox());
    check(_language->validate(), _language, _language->comboBox());
    check(_email->validate(), _email, _email->lineEdit());
    check(_mobile->validate(), _mobile, _mobile->lineEdit());
    check(_telephone->validate(), _telephone, _telephone->lineEdit());
    if (firstField)
        revealFault(firstField, firstEditor);
    return !firstField;
}

KVDonor DonorEditScreen::_buildDonor() const
{
    // An edited donor keeps its id, hash and client id; a new one takes the client id of the
    // signed-in client, if there is one with an id.
    KVDonor d;
    if (_donor) {
        d.donorId = _donor->donorId;
        d.donorIdHash = _donor->donorIdHash;
        d.clientId = _donor->clientId;
    } else if (const auto& client = _clientStore->client(); client && client->clientId) {
        d.clientId = *client->clientId;
    }
    // The validator allows only digits; empty text gives 0, which the required rule stops before
    // saving but _sarsProblem may still see while checking.
    d.donorNumber = _number->text().toLongLong();
    // The natural-person default is reached only in live checks, since _validate requires a
    // category before saving.
    d.donorCategory = selectedCategory().value_or(DonorCategory::naturalPerson);
    // Numbers as typed but for blanks around them, which no number has.
    d.donorIDNumber = _idNumber->text().trimmed();
    // At index -1 currentText is empty, so these hold an empty string rather than no value.
    d.donorIDType = _idType->comboBox()->currentText();
    d.countryOfIssue = _countryOfIssue->comboBox()->currentText();
    d.donorIncomeTaxNumber = _incomeTaxNumber->text().trimmed();
    // Left unset when no nature is chosen.
    if (_natureOfPerson->comboBox()->currentIndex() >= 0)
        d.natureOfPerson = _natureOfPerson->comboBox()->currentData().toString();
    d.donorStatus = chosen<DonorStatus>(_status).value_or(DonorStatus::active);
    d.donorTitle = _title->text();
    d.donorInitials = _initials->text();
    d.donorFirstName = _firstName->text();
    d.donorLastName = _lastName->text();
    d.donorTradingName = _tradingName->text();
    d.donorPhysicalAddress = _physicalAddress->text();
    d.donorPostalAddress = _postalAddress->text();
    d.donorLanguage = _language->comboBox()->currentData().toString();
    d.donorGender = chosen<DonorGender>(_gender).value_or(DonorGender::notSpecified);
    d.donorEmailAddress = _email->text();
    if (_birthDate)
        d.donorBirthDate = QDateTime(*_birthDate, QTime(0, 0));
    d.donorMobileNumber = _mobile->text();
    d.donorTelephoneNumber = _telephone->text();
    d.marketingConsent = chosen<MarketingConsent>(_marketingConsent).value_or(MarketingConsent::notAsked);
    // An unchanged answer keeps its stored date; a changed answer other than notAsked is stamped
    // now; a change back to notAsked gets no date. Example: notAsked to granted stamps the current
    // time.
    if (_donor && _donor->marketingConsent == d.marketingConsent)
        d.marketingConsentDate = _donor->marketingConsentDate;
    else if (d.marketingConsent != MarketingConsent::notAsked)
        d.marketingConsentDate = QDateTime::currentDateTime();
    return d;
}

QCoro::Task<> DonorEditScreen::_save()
{
    // _saving blocks a second save while one is running; without a client id hash nothing is
    // attempted and no message appears.
    if (_saving || !_validate() || !ScreenRequest::clientIdHash())
        co_return;
    QPointer<DonorEditScreen> self(this);
    const KVDonor donor = _buildDonor();
    // Checked against the loaded list, excluding the donor being edited; the holder lookup only
    // names the other donor in the message.
    if (!DonorHelper::checkUniqueDonorNumber(_donorStore->donors(), donor.donorNumber, _donor)) {
        const std::optional<KVDonorRedacted> holder =
            _donorStore->donorWithNumber(donor.donorNumber, _donor ? _donor->donorId : std::nullopt);
        // Named, not a temporary of the awaited call: g++ 12 can free such a temporary twice.
        const QString message = holder ? duplicateNumberNaming(*holder) : duplicateNumberText;
        co_await Dialogs::alert(this, QStringLiteral("Error"), message);
        co_return;
    }
    _saving = true;
    _saveButton->setEnabled(false);
    const bool adding = isAddMode();
    DonorProvider* store = _donorStore;
    // Captures the donor by value so the request holds its own copy; adding yields no result of
    // its own, so reaching the end counts as stored.
    const auto request = [store, donor, adding](const QString& clientIdHash) -> QCoro::Task<bool> {
        if (adding) {
            co_await store->addDonor(clientIdHash, donor);
            co_return true;
        }
        co_return co_await store->updateDonor(clientIdHash, donor);
    };
    // The failure is told in the form's own dialog.
    const ScreenReply<bool> stored =
        co_await ScreenRequest::forClient(this, request, ScreenRequest::Failure::leftToCaller);
    // The screen was destroyed during the request, so no member may be touched.
    if (stored.outcome() == ScreenReply<bool>::Outcome::screenGone)
        co_return;
    std::optional<QString> failure;
    // A request failure gives its own text; no reply, or an update answering false, gives the
    // generic message.
    if (stored.failed())
        failure = failureText(stored.error());
    else if (!stored || !*stored)
        failure = notSavedText;
    // Restored before any dialog, so after a failure the form can be saved again.
    _saving = false;
    _saveButton->setEnabled(true);
    // Emitted before the dialog, with true only when the donor was stored.
    Q_EMIT saved(!failure);
    if (failure) {
        // The form keeps its entries.
        co_await Dialogs::alert(this, QStringLiteral("Error"), *failure);
        co_return;
    }
    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString done = adding ? QStringLiteral("Successfully added a new donor.")
                                : QStringLiteral("Successfully updated donor's details.");
    co_await Dialogs::alert(this, QStringLiteral("Success"), done);
    // The screen can be destroyed while the success alert is open.
    if (!self)
        co_return;
    // Pops this screen off the navigator; with no navigator found the screen stays.
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}
