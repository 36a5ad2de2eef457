#include "screens/donors/donor_detail_screen.h"

#include "classes/donor_helper.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "donor_names.h"
#include "main_providers.h"
#include "navigator.h"
#include "screens/donors/widgets/donor_details.h"
#include "screens/donors/widgets/receipts_table.h"
#include "screens/screen_request.h"
#include "theme/theme.h"
#include "widgets/title_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

DonorDetailScreen::DonorDetailScreen(KVDonor donor, QWidget* parent)
    : QWidget(parent), _donor(std::move(donor)), _donorStore(&Providers::donor())
{
    setObjectName(QStringLiteral("donor_detail_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#donor_detail_screen { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new KVTitleBar(buildTitle(_donor), this);
    QToolButton* back = _bar->addBackButton();
    QToolButton* refresh = _bar->addAction(QStringLiteral("refresh_icon_button"),
                                           KVIcons::icon(KVIcons::Kind::refresh, Qt::white), QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    column->addWidget(_bar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _details = new DonorDetails(_donor, this);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("donor_detail_divider"));
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::darkBlue.name()));
    _receipts = new ReceiptsTable(_donor, this);
    body->addWidget(_details, 2);
    body->addWidget(divider);
    body->addWidget(_receipts, 6);
    column->addLayout(body, 1);

    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    // The refresh action reloads the donor and the receipts table.
    connect(refresh, &QToolButton::clicked, this, [this] {
        _refresh();
        _receipts->refresh();
    });
    // After the edit screen the panel holds the saved record: the title and the receipts
    // table (and every document made from it) take it too.
    connect(_details, &DonorDetails::refreshed, this, [this](bool ok) {
        if (ok)
            _show(_details->donor());
    });
    QTimer::singleShot(0, this, [this] {
        _refresh();
        _logView();
    });
}

QCoro::Task<> DonorDetailScreen::_logView()
{
    if (!_donor.donorId)
        co_return;
    ReceiptProvider* log = &Providers::receipt();
    const qint64 donorId = *_donor.donorId;
    // Opening the full record is an entry in the donor's log, with the person who opened it.
    // A failure (an older service) goes to the application's log only: the record stays shown.
    co_await ScreenRequest::forClient(
        this,
        [log, donorId](const QString& clientIdHash) {
            return log->recordAccess(clientIdHash, QStringLiteral("donor"), donorId, QStringLiteral("view"));
        },
        ScreenRequest::Failure::leftToCaller);
}

QString DonorDetailScreen::buildTitle(const KVDonor& d)
{
    // An organisation by the name its certificate prints.
    if (DonorHelper::isOrganisation(d.donorCategory)) {
        const QString name = DonorNames::certificate(d);
        if (!name.trimmed().isEmpty())
            return name + QStringLiteral("'s details");
    }
    return d.donorTitle.value_or(QString()) + QLatin1Char(' ') + d.donorFirstName.value_or(QString()) +
           QLatin1Char(' ') + d.donorLastName.value_or(QString()) + QStringLiteral("'s details");
}

void DonorDetailScreen::_show(const KVDonor& donor)
{
    _donor = donor;
    _bar->titleLabel()->setText(buildTitle(_donor));
    if (!(_details->donor() == _donor))
        _details->setDonor(_donor);
    _receipts->setDonor(_donor);
}

QString DonorDetailScreen::title() const
{
    return _bar->titleLabel()->text();
}

QCoro::Task<> DonorDetailScreen::_refresh()
{
    if (!_donor.donorId)
        co_return;
    DonorProvider* store = _donorStore;
    const qint64 donorId = *_donor.donorId;
    const ScreenReply<KVDonor> fetched = co_await ScreenRequest::forClient(
        this, [store, donorId](const QString& clientIdHash) { return store->getSpecificDonor(clientIdHash, donorId); });
    // On a failure the screen keeps the record it had.
    if (fetched)
        _show(*fetched);
    if (fetched || fetched.failed())
        Q_EMIT refreshed(bool(fetched));
}
