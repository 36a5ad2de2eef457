/*
 * Shows the organisation's staff in a table filled from StaffProvider and carries out an
 * administrator's changes to them. Each action is a coroutine that asks in a dialog and then hands
 * its request to _change, which takes the signed-in session hash, runs the request and reloads the
 * list with getStaff. Whenever the store emits changed, _rebuild refills the model and keeps the
 * selected member selected by user id. _selectionChanged enables the three row actions only while
 * a row is selected. Each coroutine checks a QPointer to the screen after its co_awaits, since the
 * screen can be closed while a dialog or request is pending.
 */
#include "screens/staff/staff_screen.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_staff.h"
#include "core/nv_network.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "screens/staff/staff_member_form.h"
#include "theme/raised_button.h"
#include "widgets/dialogs.h"
#include "widgets/first_show.h"
#include "widgets/floating_message.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A stored role name becomes its display title; a name the role list does not know is shown as it
// stands.
QString roleTitle(const QString& name)
{
    const auto role = userRoleFromName(name);
    return role ? userRoleTitle(*role) : name;
}

} // namespace

StaffScreen::StaffScreen(QWidget* parent)
    : QWidget(parent), _clientStore(&Providers::client()), _staffStore(&Providers::staff())
{
    setObjectName(QStringLiteral("staff_screen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new KVDrawer(this));

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KVTitleBar(QStringLiteral("Staff"), page));

    auto* body = new QWidget(page);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    bodyLayout->setSpacing(16);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    _add = Theme::raisedButton(QStringLiteral("Add staff member"), QStringLiteral("staff_add_button"), body);
    _editRole = Theme::raisedButton(QStringLiteral("Edit role"), QStringLiteral("staff_edit_role_button"), body);
    _enable = Theme::raisedButton(QStringLiteral("Disable"), QStringLiteral("staff_enable_button"), body);
    _reset = Theme::raisedButton(QStringLiteral("Reset password"), QStringLiteral("staff_reset_password_button"), body);
    for (QPushButton* b : {_add, _editRole, _enable, _reset})
        actions->addWidget(b);
    actions->addStretch(1);
    bodyLayout->addLayout(actions);

    _model = new QStandardItemModel(0, 5, this);
    _model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Email Address"), QStringLiteral("Role"),
                                       QStringLiteral("Enabled"), QStringLiteral("Last sign-in")});
    _table = new QTableView(body);
    _table->setObjectName(QStringLiteral("staff_table"));
    _table->setAccessibleName(QStringLiteral("Staff"));
    _table->setModel(_model);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->verticalHeader()->hide();
    // Names and addresses share the width; the short columns take what their texts need.
    _table->setWordWrap(false);
    _table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    bodyLayout->addWidget(_table, 1);
    column->addWidget(body, 1);
    row->addWidget(page, 1);

    connect(_add, &QPushButton::clicked, this, [this] { addStaffMember(); });
    connect(_editRole, &QPushButton::clicked, this, [this] { editRole(); });
    connect(_enable, &QPushButton::clicked, this, [this] { toggleEnabled(); });
    connect(_reset, &QPushButton::clicked, this, [this] { resetPassword(); });
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StaffScreen::_selectionChanged);
    // Any change to the store's list rebuilds the table, whichever screen caused the reload.
    connect(_staffStore, &StaffProvider::changed, this, &StaffScreen::_rebuild);
    // The table first shows what the store already holds; the service is asked only after the
    // screen is first shown.
    _rebuild();
    afterFirstShow(this, [this] { refresh(); });
}

void StaffScreen::_rebuild()
{
    // Read before the rows are removed, since removing them clears the selection.
    const std::optional<KVStaffMember> keep = _selected();
    _model->removeRows(0, _model->rowCount());
    for (const KVStaffMember& m : _staffStore->staff()) {
        QList<QStandardItem*> cells{new QStandardItem(m.name), new QStandardItem(m.emailAddress),
                                    new QStandardItem(roleTitle(m.role)),
                                    new QStandardItem(m.enabled ? QStringLiteral("Yes") : QStringLiteral("No")),
                                    new QStandardItem(m.lastSignIn.value_or(QStringLiteral("Never")))};
        // The user id rides in the first cell so _selected can map a row back to its record,
        // whatever the visible texts are.
        cells.first()->setData(m.userId, Qt::UserRole);
        _model->appendRow(cells);
        if (keep && keep->userId == m.userId)
            _table->selectRow(_model->rowCount() - 1);
    }
    // Columns 2 to 4 fit their contents; columns 0 and 1 stretch.
    for (int column = 2; column < _model->columnCount(); ++column)
        _table->resizeColumnToContents(column);
    // Called even when the same row stays selected, so the button text follows the reloaded
    // record: a member who was just disabled now offers "Enable".
    _selectionChanged();
}

std::optional<KVStaffMember> StaffScreen::_selected() const
{
    const QModelIndexList rows = _table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // The row's user id is looked up in the store's current list, so the copy returned has the
    // current fields; a member no longer in the list yields nothing.
    const qint64 userId = _model->item(rows.first().row(), 0)->data(Qt::UserRole).toLongLong();
    for (const KVStaffMember& m : _staffStore->staff()) {
        if (m.userId == userId)
            return m;
    }
    return std::nullopt;
}

void StaffScreen::_selectionChanged()
{
    const std::optional<KVStaffMember> member = _selected();
    for (QPushButton* b : {_editRole, _enable, _reset})
        b->setEnabled(member.has_value());
    // "Enable" appears only for a selected, disabled member; with no selection the disabled button
    // reads "Disable".
    _enable->setText(member && !member->enabled ? QStringLiteral("Enable") : QStringLiteral("Disable"));
}

QCoro::Task<> StaffScreen::refresh()
{
    // With no work, _change only reloads the list.
    co_await _change(nullptr);
}

QCoro::Task<> StaffScreen::_change(std::function<QCoro::Task<>(QString clientIdHash)> work)
{
    QPointer<StaffScreen> self(this);
    const std::optional<KVClient>& client = _clientStore->client();
    // When no one is signed in, nothing is asked and no message is shown.
    if (!client || !client->clientIdHash)
        co_return;
    // The hash and the store are copied into the coroutine frame, so the awaits below do not read
    // the client record or the screen.
    const QString token = *client->clientIdHash;
    StaffProvider* store = _staffStore;
    try {
        // The reload runs only after work succeeds; if work throws, getStaff is skipped and the
        // catch shows the failure.
        if (work)
            co_await work(token);
        co_await store->getStaff(token);
    } catch (...) {
        // The table keeps what it shows; the user learns why.
        if (self)
            FloatingMessage::show(self, RequestFailure::message(std::current_exception()));
    }
}

QCoro::Task<> StaffScreen::_showTemporaryPassword(const KVStaffMember& member)
{
    // A record without a temporary password shows an empty line in its place.
    co_await Dialogs::alert(this, QStringLiteral("Temporary password"),
                            // On a line of its own: wrapped at a hyphen it would be copied wrongly.
                            QStringLiteral("Give %1 this temporary password:\n\n%2\n\nIt is shown only this once. %1 "
                                           "chooses their own password at the first sign-in.")
                                .arg(member.name, member.temporaryPassword.value_or(QString())));
}

QCoro::Task<> StaffScreen::addStaffMember()
{
    QPointer<StaffScreen> self(this);
    auto* form = new StaffMemberForm;
    QPointer<StaffMemberForm> filled(form);
    co_await Dialogs::content(this, QStringLiteral("Add staff member"), form);
    // The form is read only if the screen and the form both still exist and the form was saved.
    if (!self || !filled || !filled->saved())
        co_return;
    // Copied out before _change; the lambda captures them by reference, which holds because
    // _change is awaited inside this frame.
    const QString name = filled->name(), email = filled->emailAddress(), role = filled->role();
    std::optional<KVStaffMember> added;
    StaffProvider* store = _staffStore;
    co_await _change(
        [&](QString token) -> QCoro::Task<> { added = co_await store->addStaffMember(token, name, email, role); });
    // added stays empty when the request failed, so no password dialog follows a failure.
    if (self && added)
        co_await self->_showTemporaryPassword(*added);
}

QCoro::Task<> StaffScreen::editRole()
{
    QPointer<StaffScreen> self(this);
    const std::optional<KVStaffMember> member = _selected();
    if (!member)
        co_return;
    auto* form = new StaffMemberForm(member->role);
    QPointer<StaffMemberForm> filled(form);
    co_await Dialogs::content(this, QStringLiteral("Edit role of ") + member->name, form);
    // An unchanged role sends no request.
    if (!self || !filled || !filled->saved() || filled->role() == member->role)
        co_return;
    const QString role = filled->role();
    StaffProvider* store = _staffStore;
    co_await _change([&](QString token) -> QCoro::Task<> {
        // The member's current enabled flag is sent back, so only the role changes.
        co_await store->updateStaffMember(token, member->userId, role, member->enabled);
    });
}

QCoro::Task<> StaffScreen::toggleEnabled()
{
    QPointer<StaffScreen> self(this);
    const std::optional<KVStaffMember> member = _selected();
    if (!member)
        co_return;
    const bool enable = !member->enabled;
    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString title = enable ? QStringLiteral("Enable staff member?") : QStringLiteral("Disable staff member?");
    const QString text = enable
                             ? QStringLiteral("%1 can sign in again.").arg(member->name)
                             : QStringLiteral("%1 can no longer sign in, and is signed out at once.").arg(member->name);
    const bool yes = co_await Dialogs::confirm(this, title, text);
    // A declined confirmation, or a screen closed while the dialog was open, sends nothing.
    if (!yes || !self)
        co_return;
    StaffProvider* store = _staffStore;
    co_await self->_change([&](QString token) -> QCoro::Task<> {
        // The role is sent unchanged, so only the enabled flag flips.
        co_await store->updateStaffMember(token, member->userId, member->role, enable);
    });
}

QCoro::Task<> StaffScreen::resetPassword()
{
    QPointer<StaffScreen> self(this);
    const std::optional<KVStaffMember> member = _selected();
    if (!member)
        co_return;
    const bool yes = co_await Dialogs::confirm(
        this, QStringLiteral("Reset password?"),
        QStringLiteral("%1 gets a new temporary password and is signed out at once.").arg(member->name));
    if (!yes || !self)
        co_return;
    std::optional<KVStaffMember> reset;
    StaffProvider* store = _staffStore;
    co_await self->_change(
        [&](QString token) -> QCoro::Task<> { reset = co_await store->resetPassword(token, member->userId); });
    // reset stays empty when the request failed, so the password dialog appears only after a
    // successful reset.
    if (self && reset)
        co_await self->_showTemporaryPassword(*reset);
}
