/*
 * Builds the form a staff dialog shows and decides when that dialog may close. Without a role it
 * adds the name and e-mail fields with their rules, and Enter in either runs save. The role
 * dropdown is always there, preselected from the given role or else capturer. save validates the
 * fields present and reveals the first one that fails; otherwise it marks the form saved and
 * accepts the enclosing QDialog, while Cancel rejects it. The caller reads name(), emailAddress()
 * and role() afterwards, once saved() is true.
 */
#include "screens/staff/staff_member_form.h"

#include "classes/validation/kv_email_validator.h"
#include "kv_user_role.h"
#include "theme/input_decorations.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StaffMemberForm::StaffMemberForm(std::optional<QString> role, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("staff_member_form"));
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The widget that gets focus through the focus proxy: the name field for a new person,
    // otherwise the role combo box.
    QWidget* first = nullptr;
    if (!role) {
        _name = new KVTextField(QStringLiteral("staff_name_text_form_field"), QStringLiteral("Name"),
                                FieldDecoration::secondaryTextFormFieldDecoration, this);
        _name->setRule([](const QString& text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return QStringLiteral("Enter the person's name");
            return std::nullopt;
        });
        column->addWidget(_name);
        _email = new KVTextField(QStringLiteral("staff_email_text_form_field"), QStringLiteral("Email Address"),
                                 FieldDecoration::secondaryTextFormFieldDecoration, this);
        _email->setRule([](const QString& text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return QStringLiteral("Enter the address the person signs in with");
            // The empty check comes first so a blank address gets its own message; any other text
            // is trimmed and judged by the e-mail validator, whose message or nothing becomes the
            // rule's result.
            return KVEmailFieldValidator::validateCaptured(text.trimmed());
        });
        column->addWidget(_email);
        first = _name->lineEdit();
        for (KVTextField* field : {_name, _email})
            connect(field->lineEdit(), &QLineEdit::returnPressed, this, &StaffMemberForm::save);
    }
    _role = new KVDropdownField(QStringLiteral("staff_role_dropdown"), QStringLiteral("Role"), this);
    // Each item shows the role's title and carries its name as data; role() returns that data, and
    // findData below matches against it.
    for (const KVUserRole r : {KVUserRole::administrator, KVUserRole::capturer, KVUserRole::viewer})
        _role->comboBox()->addItem(userRoleTitle(r), userRoleName(r));
    const int index = _role->comboBox()->findData(role.value_or(userRoleName(KVUserRole::capturer)));
    // findData yields -1 for a name that is not among the three, and index 1 (capturer) is chosen
    // then: a role of "owner" gives -1 and so capturer.
    _role->comboBox()->setCurrentIndex(index < 0 ? 1 : index);
    column->addWidget(_role);
    if (!first)
        first = _role->comboBox();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("staff_cancel_button"));
    cancel->setProperty("role", "text");
    // Neither button becomes a default button, so Enter in a field reaches save only through
    // returnPressed.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    _save = new QPushButton(QStringLiteral("Save"), this);
    _save->setObjectName(QStringLiteral("staff_save_button"));
    _save->setProperty("role", "raised");
    _save->setAutoDefault(false);
    buttons->addWidget(_save);
    column->addLayout(buttons);
    setFocusProxy(first);

    connect(_save, &QPushButton::clicked, this, &StaffMemberForm::save);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // When the form does not sit in a QDialog, qobject_cast yields null and Cancel does
        // nothing.
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->reject();
    });
}

QString StaffMemberForm::name() const
{
    // The role-only form has no name field, and yields an empty string.
    return _name ? _name->text().trimmed() : QString();
}

QString StaffMemberForm::emailAddress() const
{
    return _email ? _email->text().trimmed() : QString();
}

QString StaffMemberForm::role() const
{
    return _role->comboBox()->currentData().toString();
}

void StaffMemberForm::save()
{
    KVTextField* firstFault = nullptr;
    // Every present field is validated, not just up to the first failure, so each shows its own
    // message; firstFault keeps the earliest in the order name, e-mail. In the role-only form both
    // are null and save goes straight on.
    for (KVTextField* field : {_name, _email}) {
        if (field && !field->validate() && !firstFault)
            firstFault = field;
    }
    if (firstFault) {
        revealFault(firstFault, firstFault->lineEdit());
        return;
    }
    // Set before accept so the caller finds it true once its wait on the dialog ends.
    _saved = true;
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->accept();
}
