#pragma once

#include <QWidget>
#include <optional>

class KVDropdownField;
class KVTextField;
class QPushButton;

// The form in the Staff screen's dialogs: "Name", "Email Address" and "Role" for a new person,
// "Role" alone for an existing one; "Cancel" and "Save". Enter on a field saves, Escape cancels.
// "Save" closes the dialog only when the fields are valid; the screen then reads them.
class StaffMemberForm : public QWidget {
    Q_OBJECT
public:
    // A new person when `role` is absent; otherwise only the role, preselected.
    explicit StaffMemberForm(std::optional<QString> role = std::nullopt, QWidget* parent = nullptr);

    QString name() const;
    QString emailAddress() const;
    // "administrator", "capturer" or "viewer".
    QString role() const;
    bool saved() const { return _saved; }

    KVTextField* nameField() const { return _name; }
    KVTextField* emailField() const { return _email; }
    KVDropdownField* roleField() const { return _role; }

private:
    void save();

    KVTextField* _name = nullptr;
    KVTextField* _email = nullptr;
    KVDropdownField* _role;
    QPushButton* _save;
    bool _saved = false;
};
