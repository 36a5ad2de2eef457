/*
 * Lists donors whose records are due for erasure and lets an administrator anonymise one. _list
 * recomputes _due from the kept donors and receipts with today's date and adds one line per entry,
 * so list rows and _due indices match. _anonymise asks for confirmation and sends the request
 * through ScreenRequest. On success it drops the donor from the kept list and relists; the kept
 * lists are not fetched again.
 */
#include "screens/main/widgets/retention_panel.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "screens/screen_request.h"
#include "widgets/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

RetentionPanel::RetentionPanel(QList<KVReceipt> receipts, QList<KVDonorRedacted> donors, QWidget* parent)
    : QWidget(parent), _receipts(std::move(receipts)), _donors(std::move(donors))
{
    setObjectName(QStringLiteral("retention_panel"));
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Records kept beyond five years from the end of the tax year of the "
                                              "last receipt, and inactive donors without receipts:"),
                               this);
    caption->setWordWrap(true);
    column->addWidget(caption);
    _lines = new QListWidget(this);
    _lines->setObjectName(QStringLiteral("retention_list"));
    _lines->setAccessibleName(QStringLiteral("Retention"));
    _lines->setWordWrap(true);
    _lines->setMinimumSize(600, 280);
    caption->setBuddy(_lines);
    column->addWidget(_lines, 1);
    auto* buttons = new QHBoxLayout;
    _anonymiseButton = new QPushButton(QStringLiteral("Anonymise"), this);
    _anonymiseButton->setObjectName(QStringLiteral("retention_anonymise"));
    // Hidden for users who may not administer; _list also keeps it disabled until a due row is
    // chosen.
    _anonymiseButton->setVisible(Providers::client().mayAdminister());
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("retention_close"));
    close->setDefault(true);
    buttons->addWidget(_anonymiseButton);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(_anonymiseButton, &QPushButton::clicked, this, [this] { _anonymise(); });
    connect(_lines, &QListWidget::currentRowChanged, this,
            [this](int row) { _anonymiseButton->setEnabled(row >= 0 && row < _due.size()); });
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->accept();
    });
    _list();
}

void RetentionPanel::_list()
{
    // Recomputed on each call, so after an anonymisation the donor's line is gone.
    _due = RetentionCheck::due(_donors, _receipts, PDFHelper::today());
    _lines->clear();
    for (const RetentionCheck::Due& due : std::as_const(_due))
        _lines->addItem(RetentionCheck::describe(due));
    if (_due.isEmpty())
        _lines->addItem(QStringLiteral("No donor's records are due for erasure."));
    // Clearing the list drops the selection, so the button stays off until a row is chosen again.
    _anonymiseButton->setEnabled(false);
}

QCoro::Task<> RetentionPanel::_anonymise()
{
    const int row = _lines->currentRow();
    // The row indexes _due directly, which holds because _list adds due lines in _due's order.
    if (row < 0 || row >= _due.size())
        co_return;
    QPointer<RetentionPanel> self(this);
    // Copied, so the donor's number and id stay usable across the awaits below.
    const KVDonorRedacted donor = _due[row].donor;
    const bool sure = co_await Dialogs::choose(
        this, QStringLiteral("Anonymise"),
        QStringLiteral("Replace donor %1's names, identity and tax numbers, addresses, e-mail, telephones and "
                       "birth date for good? The donor number, category, receipts and amounts stay.")
            .arg(donor.donorNumber),
        QStringLiteral("Cancel"), QStringLiteral("Anonymise"));
    if (!sure || !self)
        co_return;
    // The store and id are captured instead of the panel, so the request lambda does not depend on
    // the panel.
    DonorProvider* store = &Providers::donor();
    const qint64 donorId = donor.donorId;
    const ScreenReply<bool> done = co_await ScreenRequest::forClient(
        this, [store, donorId](const QString& clientIdHash) { return store->anonymiseDonor(clientIdHash, donorId); },
        ScreenRequest::Failure::leftToCaller);
    // If the screen went away, nothing more is shown or changed.
    if (done.outcome() == ScreenReply<bool>::Outcome::screenGone)
        co_return;
    if (done.failed()) {
        co_await Dialogs::alert(this, QStringLiteral("Not anonymised"), RequestFailure::message(done.error()));
        co_return;
    }
    // With no error and no true result, the lists stay as they are.
    if (!done || !*done)
        co_return;
    // Only the kept copy changes; the donor's receipts stay in _receipts, and relisting drops the
    // donor's line.
    _donors.removeIf([donorId](const KVDonorRedacted& d) { return d.donorId == donorId; });
    _list();
}
