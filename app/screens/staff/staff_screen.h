#pragma once

#include "kv_staff_member.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class ClientProvider;
class StaffProvider;
class QPushButton;
class QStandardItemModel;
class QTableView;

// "/StaffScreen" (administrators only): the drawer at the left; at the right the title bar
// "Staff", the actions "Add staff member", "Edit role", "Disable"/"Enable" and "Reset password"
// (the last three act on the selected row) and the table of the organisation's people with
// their name, e-mail address, role, whether they may sign in and when they last did. A new
// person's or a reset temporary password is shown once, in a dialog.
class StaffScreen : public QWidget {
    Q_OBJECT
public:
    explicit StaffScreen(QWidget* parent = nullptr);

    QTableView* table() const { return _table; }

    QCoro::Task<> refresh();
    QCoro::Task<> addStaffMember();
    QCoro::Task<> editRole();
    QCoro::Task<> toggleEnabled();
    QCoro::Task<> resetPassword();

private:
    void _rebuild();
    void _selectionChanged();
    std::optional<KVStaffMember> _selected() const;
    // Runs one change (if any) against the service, then reloads; a failure is shown, not raised.
    QCoro::Task<> _change(std::function<QCoro::Task<>(QString clientIdHash)> work);
    QCoro::Task<> _showTemporaryPassword(const KVStaffMember& member);

    ClientProvider* _clientStore;
    StaffProvider* _staffStore;
    QStandardItemModel* _model;
    QTableView* _table;
    QPushButton* _add;
    QPushButton* _editRole;
    QPushButton* _enable;
    QPushButton* _reset;
};
