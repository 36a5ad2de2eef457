/*
 * Builds the application's left-hand menu: a band with the logo and the signed-in client, a
 * scrolling list of entries, and a fixed bottom part with the account entries, the version and
 * logout. Entries are plain buttons made by addEntry and styled with entryStyle; KVExpandableGroup
 * holds collapsible sub-entries, and clicking its header shows or hides its body. A click either
 * replaces the navigator's stack or opens a panel in a dialog through Dialogs::content. Those
 * panels are fed from what the client, donor and receipt stores hold at that moment. The donor
 * refresh is started through afterFirstShow, and logout ends through a replaceable exit handler.
 */
#include "kv_drawer.h"

#include "classes/assets.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "constants_network.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/mail/mail_settings_panel.h"
#include "screens/main/widgets/about_panel.h"
#include "screens/main/widgets/change_password_widget.h"
#include "screens/main/widgets/drawer_export_actions.h"
#include "screens/main/widgets/it3d_return_panel.h"
#include "screens/main/widgets/receipt_numbers_panel.h"
#include "screens/main/widgets/receipts_report_panel.h"
#include "screens/main/widgets/retention_panel.h"
#include "screens/main/widgets/tax_certificates_panel.h"
#include "screens/screen_request.h"
#include "theme/theme.h"
#include "widgets/dialogs.h"
#include "widgets/first_show.h"
#include "widgets/floating_message.h"
#include "widgets/title_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

// A function-local static, so the handler exists on first use and setExitHandler swaps it for
// every drawer at once. The default ends the Qt event loop with the given status.
std::function<void(int)>& exitHandler()
{
    static std::function<void(int)> handler = [](int status) { QCoreApplication::exit(status); };
    return handler;
}

// Used by the list entries and by the group headers. Under focus the 4px border takes 4px of the
// 16px left padding, so the text does not shift.
const char* entryStyle = "QPushButton { text-align: left; border: none; padding: 10px 16px; background: transparent;"
                         " color: #212121; font-size: 14px; }"
                         "QPushButton:hover { background: #eeeeee; }"
                         // A bar at the left edge, not only a tint: focus must show at a glance.
                         "QPushButton:focus { background: #e3eef5; border-left: 4px solid #043653;"
                         " padding-left: 12px; }";

} // namespace

KVExpandableGroup::KVExpandableGroup(const QString& identifier, const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new QPushButton(title, this);
    _header->setObjectName(identifier + QStringLiteral("_header"));
    _header->setIcon(KVIcons::icon(KVIcons::Kind::folder, Theme::grey800));
    _header->setStyleSheet(QString::fromLatin1(entryStyle));
    // Checkable, so the header's checked state mirrors whether the body is shown.
    _header->setCheckable(true);
    column->addWidget(_header);
    _body = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(16, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    // Hidden to match _expanded starting as false.
    _body->hide();
    column->addWidget(_body);
    // A click toggles the header, and toggled calls setExpanded.
    connect(_header, &QPushButton::toggled, this, &KVExpandableGroup::setExpanded);
}

void KVExpandableGroup::setExpanded(bool expanded)
{
    // When called from code, setChecked below emits toggled, which calls back in with the same
    // value. This return stops expandedChanged from firing twice.
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    _header->setChecked(expanded);
    _body->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}

// The store pointers are taken once from Providers and used for the drawer's whole life.
KVDrawer::KVDrawer(QWidget* parent)
    : QWidget(parent), _clientStore(&Providers::client()), _donorStore(&Providers::donor()),
      _receiptStore(&Providers::receipt())
{
    setObjectName(QStringLiteral("kv_drawer"));
    setProperty("role", "drawer");
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(280);
    setStyleSheet(QStringLiteral("#kv_drawer { background: white; border-right: 1px solid #e0e0e0; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the application's own logo on a coloured band.
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("drawer_header"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#drawer_header { background: %1; }").arg(Theme::darkBlue.name()));
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(8, 8, 8, 8);
    _logo = new QLabel(band);
    _logo->setObjectName(QStringLiteral("drawer_logo"));
    _logo->setAccessibleName(QStringLiteral("Donor Management System"));
    // Kept unscaled so that _fitLogo always scales from the original, never from an already scaled
    // copy.
    _logoPixmap = QPixmap(Assets::path(QStringLiteral("images/dms_logo.png")));
    _logo->setAlignment(Qt::AlignCenter);
    // The drawer does not yet have its final height here; resizeEvent fits the logo again.
    _fitLogo();
    bandLayout->addWidget(_logo);
    // Who is signed in: the organisation, then the person and their role.
    const std::optional<KVClient>& signedIn = _clientStore->client();
    // Without a signed-in client, the band shows only the logo.
    if (signedIn) {
        auto* organisation = new QLabel(signedIn->clientName, band);
        organisation->setObjectName(QStringLiteral("drawer_client_name"));
        organisation->setAccessibleName(organisation->text());
        organisation->setWordWrap(true);
        organisation->setStyleSheet(QStringLiteral("color: white; font-size: 14px; font-weight: bold;"));
        bandLayout->addWidget(organisation);
        // Gives "Name · " before the role title, or the role title alone when there is no user
        // name.
        const QString person = signedIn->userName ? *signedIn->userName + QStringLiteral(" · ") : QString();
        auto* user = new QLabel(person + userRoleTitle(signedIn->role()), band);
        user->setObjectName(QStringLiteral("drawer_user_text"));
        user->setAccessibleName(user->text());
        user->setWordWrap(true);
        user->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
        bandLayout->addWidget(user);
    }
    column->addWidget(band);

    // The scrolling list.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the entries; the list follows them
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No parent yet; setWidget below gives the scroll area ownership.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("drawer_list"));
    list->setStyleSheet(QStringLiteral("#drawer_list { background: white; }"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 8, 0, 8);
    listLayout->setSpacing(0);

    QPushButton* home =
        addEntry(listLayout, QStringLiteral("drawer_home"), QStringLiteral("Home"), int(KVIcons::Kind::dashboard));
    QPushButton* donors =
        addEntry(listLayout, QStringLiteral("drawer_donors"), QStringLiteral("Donors"), int(KVIcons::Kind::people));
    // The lambdas capture this and use the drawer as their context, so the connections end with
    // it.
    connect(home, &QPushButton::clicked, this, [this] { navigateTo(QStringLiteral("/HomeScreen")); });
    connect(donors, &QPushButton::clicked, this, [this] { navigateTo(QStringLiteral("/DonorsScreen")); });
    // Import of donors and receipts from CSV and Excel files.
    QPushButton* import =
        addEntry(listLayout, QStringLiteral("drawer_import"), QStringLiteral("Import"), int(KVIcons::Kind::folder));
    connect(import, &QPushButton::clicked, this, [this] { navigateTo(QStringLiteral("/ImportScreen")); });

    _reportGroup =
        new KVExpandableGroup(QStringLiteral("drawer_receipts_report"), QStringLiteral("Receipts Report"), list);
    listLayout->addWidget(_reportGroup);
    // Opening and closing the group creates and discards the report panel.
    connect(_reportGroup, &KVExpandableGroup::expandedChanged, this, &KVDrawer::openReportPanel);

    _exportGroup =
        new KVExpandableGroup(QStringLiteral("drawer_export_to_excel"), QStringLiteral("Export to Excel"), list);
    listLayout->addWidget(_exportGroup);
    QPushButton* exportDonors = addEntry(_exportGroup->bodyLayout(), QStringLiteral("drawer_export_donors"),
                                         QStringLiteral("Export Donors"), int(KVIcons::Kind::download));
    QPushButton* exportReceipts = addEntry(_exportGroup->bodyLayout(), QStringLiteral("drawer_export_receipts"),
                                           QStringLiteral("Export Receipts"), int(KVIcons::Kind::download));
    // The exports use what the stores hold at the moment of the click; they fetch nothing.
    connect(exportDonors, &QPushButton::clicked, this, [this] { DrawerExportActions::exportDonors(this); });
    connect(exportReceipts, &QPushButton::clicked, this, [this] { DrawerExportActions::exportReceipts(this); });
    QPushButton* certificates = addEntry(listLayout, QStringLiteral("drawer_tax_certificates"),
                                         QStringLiteral("Tax Certificates"), int(KVIcons::Kind::download));
    connect(certificates, &QPushButton::clicked, this, [this] { openTaxCertificates(); });
    // The return to SARS is the administrators' (the organisation's own declaration).
    QPushButton* it3d = addEntry(listLayout, QStringLiteral("drawer_it3d_return"), QStringLiteral("SARS IT3(d) return"),
                                 int(KVIcons::Kind::download));
    // Visibility is decided once, at construction, from the client store.
    it3d->setVisible(_clientStore->mayAdminister());
    connect(it3d, &QPushButton::clicked, this, [this] { openIt3dReturn(); });
    QPushButton* numbers = addEntry(listLayout, QStringLiteral("drawer_receipt_numbers"),
                                    QStringLiteral("Receipt numbers"), int(KVIcons::Kind::numberSign));
    connect(numbers, &QPushButton::clicked, this, [this] { openReceiptNumbers(); });
    QPushButton* retention = addEntry(listLayout, QStringLiteral("drawer_retention"), QStringLiteral("Retention"),
                                      int(KVIcons::Kind::trash));
    connect(retention, &QPushButton::clicked, this, [this] { openRetention(); });
    // The stretch keeps the entries packed at the top when the list is shorter than the scroll
    // area.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    // Stretch factor 1: the scroll area takes the spare height, and the bottom part keeps its
    // natural height.
    column->addWidget(scroll, 1);

    // Fixed below the list.
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 12);
    bottomLayout->setSpacing(0);
    QPushButton* password = addEntry(bottomLayout, QStringLiteral("drawer_change_password"),
                                     QStringLiteral("Change Password"), int(KVIcons::Kind::password));
    QPushButton* profile =
        addEntry(bottomLayout, QStringLiteral("drawer_profile"), QStringLiteral("Profile"), int(KVIcons::Kind::badge));
    // The organisation's details and its staff are for administrators.
    const bool administrator = _clientStore->mayAdminister();
    // The mail and staff entries below follow the same administrator flag.
    profile->setVisible(administrator);
    QPushButton* mail = addEntry(bottomLayout, QStringLiteral("drawer_mail_settings"), QStringLiteral("Mail settings"),
                                 int(KVIcons::Kind::envelope));
    connect(mail, &QPushButton::clicked, this, [this] { openMailSettings(); });
    mail->setVisible(administrator);
    QPushButton* staff =
        addEntry(bottomLayout, QStringLiteral("drawer_staff"), QStringLiteral("Staff"), int(KVIcons::Kind::people));
    staff->setVisible(administrator);
    connect(staff, &QPushButton::clicked, this, [this] { navigateTo(QStringLiteral("/StaffScreen")); });
    QPushButton* about =
        addEntry(bottomLayout, QStringLiteral("drawer_about"), QStringLiteral("About"), int(KVIcons::Kind::info));
    connect(password, &QPushButton::clicked, this, [this] { changePassword(); });
    connect(profile, &QPushButton::clicked, this, [this] { navigateTo(QStringLiteral("/ProfileScreen")); });
    connect(about, &QPushButton::clicked, this, [this] { openAbout(); });

    const auto& envVars = ConstantsNetwork::instance().envVars;
    // envVars may be absent; the label then reads only "App Version: ".
    auto* version = new QLabel(QStringLiteral("App Version: ") + (envVars ? envVars->version : QString()), bottom);
    version->setObjectName(QStringLiteral("drawer_version_text"));
    version->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 8px 16px;").arg(Theme::grey.name()));
    bottomLayout->addWidget(version);

    auto* logout = new QPushButton(QStringLiteral("Logout"), bottom);
    logout->setObjectName(QStringLiteral("drawer_logout_button"));
    logout->setProperty("role", "raised");
    logout->setCursor(Qt::PointingHandCursor);
    bottomLayout->addWidget(logout, 0, Qt::AlignHCenter);
    connect(logout, &QPushButton::clicked, this, [this] { confirmLogout(); });
    column->addWidget(bottom);

    // The panel as a whole follows the receipt store (the report panel reads it).
    connect(_receiptStore, &ReceiptProvider::changed, this, qOverload<>(&QWidget::update));
    afterFirstShow(this, [this] { _refresh(); });
}

// The button is made without a parent; addWidget reparents it to the widget that owns the layout.
// iconKind is cast back to KVIcons::Kind.
QPushButton* KVDrawer::addEntry(QVBoxLayout* layout, const QString& identifier, const QString& text, int iconKind)
{
    auto* entry = new QPushButton(text);
    entry->setObjectName(identifier);
    entry->setIcon(KVIcons::icon(KVIcons::Kind(iconKind), Theme::grey800));
    entry->setStyleSheet(QString::fromLatin1(entryStyle));
    entry->setCursor(Qt::PointingHandCursor);
    layout->addWidget(entry);
    return entry;
}

QCoro::Task<> KVDrawer::_refresh()
{
    // The donor store keeps its list on a failure; the user learns why nothing changed.
    DonorProvider* donors = _donorStore;
    // The lambda captures only the store pointer, not the drawer. ScreenRequest::forClient
    // supplies the client id hash.
    const auto request = [donors](const QString& clientIdHash) { return donors->refreshDonors(clientIdHash); };
    co_await ScreenRequest::forClient(this, request);
}

void KVDrawer::navigateTo(const QString& route)
{
    // Nothing happens when no Navigator is found for the drawer.
    if (Navigator* navigator = Navigator::of(this))
        navigator->replaceAll(route);
}

void KVDrawer::openReportPanel(bool open)
{
    // A fresh panel on every opening: closing the group resets the report's range flag, date
    // fields and dates.
    if (_reportPanel) {
        // deleteLater puts off the destruction to the event loop. The pointer is cleared at once,
        // so receiptsReportPanel reports nullptr in the meantime.
        _reportPanel->deleteLater();
        _reportPanel = nullptr;
    }
    if (open) {
        // Parented to the group's body and added to its layout, so it shows under the header.
        _reportPanel = new ReceiptsReportPanel(_reportGroup->body());
        _reportGroup->bodyLayout()->addWidget(_reportPanel);
        _reportPanel->show();
    }
}

QCoro::Task<> KVDrawer::changePassword()
{
    co_await Dialogs::content(this, QString::fromLatin1("Change Password"), new ChangePasswordWidget);
}

QCoro::Task<> KVDrawer::openAbout()
{
    co_await Dialogs::content(this, QStringLiteral("About"), new AboutPanel);
}

QCoro::Task<> KVDrawer::openMailSettings()
{
    auto* panel = new MailSettingsPanel;
    // Loaded before the dialog opens, so the fields are filled when it appears.
    panel->load();
    co_await Dialogs::content(this, QStringLiteral("Mail settings"), panel);
}

QCoro::Task<> KVDrawer::openTaxCertificates()
{
    // The tax years come from the client's receipts as last loaded, like the other exports.
    auto* panel = new TaxCertificatesPanel;
    // A snapshot of the receipts as the store holds them now.
    panel->setReceipts(_receiptStore->clientReceipts());
    co_await Dialogs::content(this, QStringLiteral("Tax certificates for a tax year"), panel);
}

QCoro::Task<> KVDrawer::openIt3dReturn()
{
    auto* panel = new It3dReturnPanel(_receiptStore->clientReceipts());
    // Guards against the drawer being destroyed while the dialog is open; it is checked after the
    // await.
    QPointer<KVDrawer> self(this);
    // Shared: the panel goes a moment after the dialog.
    const auto chosen = std::make_shared<std::optional<KVDonor>>();
    // Each openDonor overwrites the one before, so only the last donor is kept. The panel is the
    // context, so the connection ends with it.
    connect(panel, &It3dReturnPanel::openDonor, panel, [chosen](const KVDonor& donor) { *chosen = donor; });
    panel->check();
    co_await Dialogs::content(this, QStringLiteral("SARS IT3(d) return"), panel);
    // After the dialog has closed: the donor the readiness list pointed at.
    Navigator* navigator = self && *chosen ? Navigator::of(self) : nullptr;
    if (navigator) {
        // The donor goes to the route wrapped in a QVariant.
        const QVariant donor = QVariant::fromValue(**chosen);
        co_await navigator->push(QStringLiteral("/DonorDetailScreen"), donor);
    }
}

QCoro::Task<> KVDrawer::openReceiptNumbers()
{
    // From what the stores hold, like the exports: cancelled and missing numbers included.
    auto* panel = new ReceiptNumbersPanel(_receiptStore->clientReceipts(), _donorStore->donors());
    co_await Dialogs::content(this, QStringLiteral("Receipt numbers"), panel);
}

QCoro::Task<> KVDrawer::openRetention()
{
    // From what the stores hold, like the receipt numbers check.
    auto* panel = new RetentionPanel(_receiptStore->clientReceipts(), _donorStore->donors());
    co_await Dialogs::content(this, QStringLiteral("Retention"), panel);
}

void KVDrawer::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; then the logo is fitted to the new height.
    QWidget::resizeEvent(event);
    _fitLogo();
}

void KVDrawer::_fitLogo()
{
    // Below this height the full logo left room for only half of the entries.
    const int logoHeight = height() >= 860 ? 150 : 72;
    // setFixedHeight also sets the minimum height, so a match means the logo is already fitted.
    // Returning here avoids rescaling on every resize. Example: a height of 900 gives 150, and 700
    // gives 72.
    if (_logo->minimumHeight() == logoHeight)
        return;
    // With a null pixmap the label stays empty but still takes the height.
    if (!_logoPixmap.isNull())
        _logo->setPixmap(_logoPixmap.scaledToHeight(logoHeight, Qt::SmoothTransformation));
    _logo->setFixedHeight(logoHeight);
}

QCoro::Task<> KVDrawer::confirmLogout()
{
    // The drawer may be destroyed while the question is open; self is checked after the await.
    QPointer<KVDrawer> self(this);
    const bool yes = co_await Dialogs::confirm(
        this, QString::fromLatin1("Logout?"), QString::fromLatin1("Are you sure you want to log out of your account?"));
    // Logs out only on "Yes" and only while the drawer still exists.
    if (yes && self)
        self->_logout();
}

void KVDrawer::_logout()
{
    // The store is cleared before the handler runs, so a handler that does not quit, such as a
    // test's, still leaves no one signed in.
    _clientStore->logout();
    exitHandler()(0);
}

void KVDrawer::setExitHandler(std::function<void(int)> handler)
{
    // The handler is static, so the change applies to every drawer.
    exitHandler() = std::move(handler);
}
