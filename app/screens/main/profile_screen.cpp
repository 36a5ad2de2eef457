/*
 * Displays the organisation's details from the client store: a header with the name and logo
 * panel, twelve tiles in five rows, and an edit button. _rebuild() copies the store's client into
 * the widgets; it runs at construction and on every changed signal from the store. When no client
 * is held, the details are hidden and a message is shown instead. _refresh() reloads the client
 * from the service and is also handed to the logo panel. _editDetails() opens the edit screen and
 * refreshes after it.
 */
#include "screens/main/profile_screen.h"

#include "classes/providers/provider_client.h"
#include "kv_drawer.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/main/widgets/company_logo_main_widget.h"
#include "screens/main/widgets/profile_list_tile.h"
#include "screens/screen_request.h"
#include "theme/theme.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Describes one tile: its object name, title, icon, and the index of the row it joins. Tiles in
// one row share its width equally.
struct TileSpec {
    const char* identifier;
    const char* title;
    KVIcons::Kind icon;
    int row;
};

// The tiles in their rows; their subtitles follow the same order in _rebuild.
constexpr TileSpec tileSpecs[] = {
    {"profile_email_address_tile", "Email Address", KVIcons::Kind::envelope, 0},
    {"profile_telephone_tile", "Telephone Number", KVIcons::Kind::telephone, 0},
    {"profile_physical_address_tile", "Physical Address", KVIcons::Kind::locationPin, 1},
    {"profile_postal_address_tile", "Postal Address", KVIcons::Kind::locationPin, 1},
    {"profile_fund_number_tile", "Fund Number", KVIcons::Kind::numberSign, 2},
    {"profile_income_tax_number_tile", "Income Tax Number", KVIcons::Kind::numberSign, 2},
    {"profile_npo_number_tile", "NPO Number", KVIcons::Kind::numberSign, 3},
    {"profile_ngo_number_tile", "NGO Number", KVIcons::Kind::numberSign, 3},
    {"profile_pbo_number_tile", "PBO Number", KVIcons::Kind::numberSign, 3},
    {"profile_sars_contact_name_tile", "SARS Contact Name", KVIcons::Kind::badge, 4},
    {"profile_sars_contact_telephone_tile", "SARS Contact Telephone", KVIcons::Kind::telephone, 4},
    {"profile_sars_contact_email_tile", "SARS Contact Email", KVIcons::Kind::envelope, 4},
};

} // namespace

ProfileScreen::ProfileScreen(QWidget* parent) : QWidget(parent), _clientStore(&Providers::client())
{
    setObjectName(QStringLiteral("profile_screen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new KVDrawer(this));

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KVTitleBar(QStringLiteral("Profile"), page));

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // the fields inside take the focus, not the frame
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("profile_body"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);

    _missing = new QLabel(QStringLiteral("Your organisation's details could not be loaded."), body);
    _missing->setObjectName(QStringLiteral("profile_missing_text"));
    _missing->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(_missing);

    _details = new QWidget(body);
    _details->setMaximumWidth(960);
    auto* details = new QVBoxLayout(_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(16);

    // Header panel: the name on the left, the logo panel on the right.
    auto* header = new QWidget(_details);
    header->setObjectName(QStringLiteral("profile_header"));
    // A plain QWidget paints a style-sheet background only with this attribute. The id selector
    // keeps the colour and rounded corners off the header's children.
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        QStringLiteral("#profile_header { background: %1; border-radius: 12px; }").arg(Theme::darkBlue.name()));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 20, 24, 20);
    headerRow->setSpacing(24);
    _name = new QLabel(header);
    _name->setObjectName(QStringLiteral("profile_client_name"));
    // Plain text, so a name containing markup characters is shown literally.
    _name->setTextFormat(Qt::PlainText);
    _name->setWordWrap(true);
    _name->setAlignment(Qt::AlignCenter);
    _name->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 30px;").arg(Theme::green.name()));
    headerRow->addWidget(_name, 1);
    // The logo panel receives a callable that starts _refresh() and returns its task.
    _logoPanel = new CompanyLogoMainWidget([this] { return _refresh(); }, header);
    headerRow->addWidget(_logoPanel);
    details->addWidget(header);

    QList<QHBoxLayout*> rows;
    for (const TileSpec& spec : tileSpecs) {
        // Row layouts are created on demand up to the spec's row index and added in index order,
        // so the order of specs does not matter. Example: the first spec with row 3 adds one
        // layout, since rows 0 to 2 already exist.
        while (rows.size() <= spec.row) {
            rows.append(new QHBoxLayout);
            rows.last()->setSpacing(16);
            details->addLayout(rows.last());
        }
        auto* tile = new ProfileListTile(QString::fromLatin1(spec.identifier), KVIcons::icon(spec.icon, Theme::green),
                                         QString::fromLatin1(spec.title), QString(), _details);
        rows[spec.row]->addWidget(tile, 1);
        // _tiles keeps the tileSpecs order, which _rebuild() relies on to pair each tile with its
        // subtitle by index.
        _tiles.append(tile);
    }

    _edit = new QPushButton(QStringLiteral("Edit details"), _details);
    _edit->setObjectName(QStringLiteral("edit_details_button"));
    _edit->setProperty("role", "raised");
    _edit->setStyleSheet(QStringLiteral("QPushButton { background: %1; }").arg(Theme::green.name()));
    _edit->setCursor(Qt::PointingHandCursor);
    details->addSpacing(8);
    details->addWidget(_edit, 0, Qt::AlignHCenter);

    bodyLayout->addWidget(_details, 0, Qt::AlignHCenter);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    row->addWidget(page, 1);

    connect(_edit, &QPushButton::clicked, this, [this] { _editDetails(); });
    // Connected before the first _rebuild(), which fills the page from whatever the store holds
    // now.
    connect(_clientStore, &ClientProvider::changed, this, &ProfileScreen::_rebuild);
    _rebuild();
}

void ProfileScreen::_rebuild()
{
    const std::optional<KVClient>& client = _clientStore->client();
    // After a refresh whose reply did not decode the store holds no client: say so.
    _missing->setVisible(!client);
    _details->setVisible(client.has_value());
    if (!client)
        return;
    _name->setText(client->clientName);
    // Twelve entries in tileSpecs order. Optional numbers and SARS contacts missing from the
    // client show as empty subtitles.
    const QStringList subtitles{client->emailAddress,
                                client->telephone,
                                client->physicalAddress,
                                client->postalAddress,
                                client->fundNumber.value_or(QString()),
                                client->incomeTaxNumber.value_or(QString()),
                                client->npoNumber.value_or(QString()),
                                client->ngoNumber.value_or(QString()),
                                client->pboNumber.value_or(QString()),
                                client->sarsContactName.value_or(QString()),
                                client->sarsContactTelephone.value_or(QString()),
                                client->sarsContactEmail.value_or(QString())};
    // Subtitles are read by tile index, so this list and _tiles must stay the same length.
    for (int i = 0; i < _tiles.size(); ++i)
        _tiles[i]->setSubtitle(subtitles[i]);
}

QCoro::Task<> ProfileScreen::_refresh()
{
    const std::optional<KVClient>& client = _clientStore->client();
    // Without a loaded client or its numeric id there is nothing to reload, so no request is made.
    if (!client || !client->clientId)
        co_return;
    // The store pointer and the id are copied into the lambda because client refers into the
    // store, whose value the refresh itself replaces.
    ClientProvider* store = _clientStore;
    const qint64 clientId = *client->clientId;
    // On a failure the page keeps what it shows; the user learns why nothing changed.
    const ScreenReply<bool> reply =
        co_await ScreenRequest::forClient(this, [store, clientId](const QString& clientIdHash) {
            return store->refreshClientData(clientIdHash, clientId);
        });
    // The page is rebuilt when the reply carries a result or a failure; any other reply leaves it
    // untouched.
    if (reply || reply.failed())
        _rebuild();
}

QCoro::Task<> ProfileScreen::_editDetails()
{
    // The edit screen may outlive this one, so the refresh after it runs only if the profile
    // screen still exists.
    QPointer<ProfileScreen> self(this);
    const std::optional<KVClient>& client = _clientStore->client();
    Navigator* navigator = Navigator::of(this);
    if (!client || !navigator)
        co_return;
    // The client is passed by value inside a QVariant; the refresh follows once the awaited push
    // completes.
    co_await navigator->push(QStringLiteral("/ClientEditScreen"), QVariant::fromValue(*client));
    if (self)
        co_await self->_refresh();
}
