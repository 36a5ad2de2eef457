#pragma once

#include "donor_enums.h"
#include "kv_donor.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>
#include <optional>

class ClientProvider;
class DonorProvider;
class KVDropdownField;
class KVMultiLineField;
class KVTextField;
class QCheckBox;
class QPushButton;
class QWidget;

// "/DonorEditScreen": the one form for adding a donor (no argument, "Add new donor") and for
// changing one (a KVDonor, "Edit donor"). Three blocks: personal details, addresses, contact
// details. A new donor gets the next free number as a suggestion. "Save" validates (bringing
// the first faulty field into view), checks the number is unique in the store's list (naming
// the donor who has it), sends the donor and, once the "Success" dialog is closed, closes the
// screen; "Cancel" closes it at once.
//
// Controls by object name: "donor_number_field", "donor_category_dropdown",
// "donor_status_dropdown", "donor_title_field", "donor_first_name_field",
// "donor_last_name_field", "donor_initials_field", "donor_trading_name_field",
// "donor_id_number_field", "donor_income_tax_number_field", "donor_nature_of_person_dropdown",
// "donor_id_type_field", "donor_country_of_issue_field" (these three are drop-downs), "donor_language_dropdown",
// "donor_gender_dropdown", "donor_birth_date_field", "donor_physical_address_field",
// "same_as_physical_address_check_box", "donor_postal_address_field", "donor_email_address_field",
// "donor_mobile_number_field", "donor_telephone_number_field", "donor_marketing_consent_dropdown",
// "donor_save_button", "donor_cancel_button"; the row of
// "ID Type" and "Country Of Issue" is "natural_person_row".
class DonorEditScreen : public QWidget {
    Q_OBJECT
public:
    explicit DonorEditScreen(std::optional<KVDonor> donor = std::nullopt, QWidget* parent = nullptr);

    bool isAddMode() const { return !_donor.has_value(); }
    std::optional<DonorCategory> selectedCategory() const;
    std::optional<QDate> birthDate() const { return _birthDate; }

Q_SIGNALS:
    // Save ended: true when the donor was stored (before the "Success" dialog is closed).
    void saved(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The record "Save" would send, built from the form.
    KVDonor _buildDonor() const;
    // Runs every check of the form; true when all pass.
    bool _validate();
    QCoro::Task<> _save();
    QCoro::Task<> _pickBirthDate();
    QWidget* _buildPersonalBlock(QWidget* parent);
    QWidget* _buildAddressBlock(QWidget* parent);
    QWidget* _buildContactBlock(QWidget* parent);
    void _fill(const KVDonor& donor);
    // Shows a number the form was given; it stays whole even beyond the nine digits one may type.
    void _showNumber(qint64 number);
    void _onCategoryChanged();
    void _showBirthDate();
    // The SARS rules' message for one field of the donor the form would send, or none.
    std::optional<QString> _sarsProblem(const QString& field) const;
    // Shows a stored choice; a text outside the list shows as it is, to be chosen again.
    static void _showChoice(KVDropdownField* field, const QString& text);
    // A person's document: South African ID proposed where none is chosen, South Africa for it.
    void _proposeDocument();

    std::optional<KVDonor> _donor;
    ClientProvider* _clientStore;
    DonorProvider* _donorStore;
    std::optional<QDate> _birthDate;
    bool _saving = false;

    KVTextField* _number;
    class NumberValidator;
    NumberValidator* _numberValidator;
    KVDropdownField* _category;
    KVDropdownField* _status;
    KVTextField* _title;
    KVTextField* _firstName;
    KVTextField* _lastName;
    KVTextField* _initials;
    KVTextField* _tradingName;
    KVTextField* _idNumber;
    KVTextField* _incomeTaxNumber;
    QWidget* _naturalPersonRow;
    KVDropdownField* _natureOfPerson;
    KVDropdownField* _idType;
    KVDropdownField* _countryOfIssue;
    KVDropdownField* _language;
    KVDropdownField* _gender;
    KVTextField* _birthDateField;
    KVMultiLineField* _physicalAddress;
    QCheckBox* _sameAsPhysical;
    KVMultiLineField* _postalAddress;
    KVTextField* _email;
    KVTextField* _mobile;
    KVTextField* _telephone;
    KVDropdownField* _marketingConsent;
    QPushButton* _saveButton;
};
