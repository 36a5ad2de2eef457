/*
 * Builds the left panel of the donor detail screen: a scrolled column of action buttons above one
 * tile per detail line, each tile showing a label, its value and any SARS problem under it. _show
 * reuses the tiles when the line labels are unchanged and rebuilds them otherwise, and always ends
 * with _markProblems, which puts check results on tiles by label. Editing, exporting and
 * anonymising run as coroutines that hold a QPointer to the panel and check it after waiting,
 * because the widget may be destroyed while a screen, dialog or request is pending. Editing and
 * anonymising end by fetching the donor again through _refresh, which emits refreshed.
 */
#include "screens/donors/widgets/donor_details.h"

#include "sars/donor_checks.h"

#include "classes/display_formats.h"
#include "classes/donor_helper.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "main_providers.h"
#include "navigator.h"
#include "pdf/pdf_donor_data_export.h"
#include "screens/donors/widgets/record_history.h"
#include "screens/screen_request.h"
#include "widgets/dialogs.h"
#include "widgets/document_opener.h"
#include "widgets/floating_message.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

DonorDetailsListTile::DonorDetailsListTile(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 6, 16, 6);
    column->setSpacing(2);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("tile_label"));
    _label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: black;"));
    _value = new QLabel(this);
    _value->setObjectName(QStringLiteral("tile_value"));
    _value->setWordWrap(true);
    // Plain text, so characters in donor data that look like markup are shown as typed and not
    // rendered as rich text.
    _value->setTextFormat(Qt::PlainText);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _value->setStyleSheet(QStringLiteral("color: #424242;"));
    _problem = new QLabel(this);
    _problem->setObjectName(QStringLiteral("tile_problem"));
    _problem->setWordWrap(true);
    _problem->setTextFormat(Qt::PlainText);
    _problem->setStyleSheet(QStringLiteral("color: #B00020;"));
    // Hidden until setProblem receives a non-empty text.
    _problem->setVisible(false);
    column->addWidget(_label);
    column->addWidget(_value);
    column->addWidget(_problem);
    // The value is named by its own text and labelled by the title, so a screen reader says
    // "Donor Number, 9001".
    _label->setBuddy(_value);
    setValue(value);
}

QString DonorDetailsListTile::label() const
{
    return _label->text();
}

QString DonorDetailsListTile::value() const
{
    return _value->text();
}

void DonorDetailsListTile::setValue(const QString& value)
{
    _value->setText(value);
}

void DonorDetailsListTile::setProblem(const QString& problem)
{
    _problem->setText(problem);
    // An empty text hides the label, so clearing a problem also gives back the space it took in
    // the column.
    _problem->setVisible(!problem.isEmpty());
    // A screen reader hears the problem with the value it concerns.
    _value->setAccessibleDescription(problem);
}

QString DonorDetailsListTile::problem() const
{
    return _problem->text();
}

// The id is taken once from the argument, 0 when absent; _refresh always fetches this id, even
// after setDonor has replaced _donor.
DonorDetails::DonorDetails(KVDonor donor, QWidget* parent)
    : QWidget(parent), _donorId(donor.donorId.value_or(0)), _donor(std::move(donor)), _donorStore(&Providers::donor())
{
    setObjectName(QStringLiteral("donor_details"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("donor_details_list"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    auto* edit = new QPushButton(QStringLiteral("Edit Donor Details"), list);
    edit->setObjectName(QStringLiteral("edit_donor_details_button"));
    edit->setProperty("role", "raised");
    edit->setCursor(Qt::PointingHandCursor);
    // Beside the edit button: the donor's record of changes.
    auto* history = new QPushButton(QStringLiteral("History"), list);
    history->setObjectName(QStringLiteral("donor_history_button"));
    history->setProperty("role", "raised");
    // Editing follows mayChangeRecords; history and export have no such check and stay visible.
    edit->setVisible(Providers::client().mayChangeRecords());
    // What the donor may ask for (their data), and what the law asks of old records.
    auto* exportData = new QPushButton(QStringLiteral("Export this donor's data"), list);
    exportData->setObjectName(QStringLiteral("export_donor_data_button"));
    exportData->setProperty("role", "raised");
    auto* anonymise = new QPushButton(QStringLiteral("Anonymise"), list);
    anonymise->setObjectName(QStringLiteral("anonymise_donor_button"));
    anonymise->setProperty("role", "raised");
    // Only users for whom mayAdminister holds see the anonymise button.
    anonymise->setVisible(Providers::client().mayAdminister());
    // One above the other, the panel's width each: side by side they were cut off in a narrow
    // window.
    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    actions->setSpacing(6);
    for (QPushButton* button : {edit, history, exportData, anonymise})
        actions->addWidget(button);
    column->addLayout(actions);
    column->addSpacing(8);
    // _tileColumn must exist before _show runs, because new tiles are parented to this layout's
    // parent widget.
    _tileColumn = new QVBoxLayout;
    _tileColumn->setContentsMargins(0, 0, 0, 0);
    _tileColumn->setSpacing(0);
    column->addLayout(_tileColumn);
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll);
    _show();
    connect(edit, &QPushButton::clicked, this, [this] { _editDonor(); });
    connect(exportData, &QPushButton::clicked, this, [this] { _exportData(); });
    connect(anonymise, &QPushButton::clicked, this, [this] { _anonymise(); });
    connect(history, &QPushButton::clicked, this, [this] {
        // A donor without an id asks for the history of id 0.
        RecordHistory::show(this, QStringLiteral("History of donor %1").arg(_donor.donorNumber),
                            QStringLiteral("donor"), _donor.donorId.value_or(0));
    });
}

// A linear scan over the shown label texts; the first tile with that label wins, and null comes
// back when none has it.
DonorDetailsListTile* DonorDetails::tile(const QString& label) const
{
    for (DonorDetailsListTile* t : _tiles) {
        if (t->label() == label)
            return t;
    }
    return nullptr;
}

void DonorDetails::setDonor(KVDonor donor)
{
    _donor = std::move(donor);
    _show();
}

void DonorDetails::_show()
{
    const QList<std::pair<QString, QString>> values = DonorHelper::detailLines(_donor);
    // The tiles are reused only when their count and every label, in order, match the new lines;
    // editing a person's name keeps the same labels, so only values change and the tiles keep
    // their object names.
    bool sameLines = values.size() == _tiles.size();
    for (int i = 0; sameLines && i < _tiles.size(); ++i)
        sameLines = _tiles[i]->label() == values[i].first;
    if (sameLines) {
        for (int i = 0; i < _tiles.size(); ++i)
            _tiles[i]->setValue(values[i].second);
        _markProblems();
        return;
    }
    // Another category changes which lines there are: they are made anew, in order.
    qDeleteAll(_tiles);
    _tiles.clear();
    int n = 0;
    for (const auto& [label, value] : values) {
        auto* t = new DonorDetailsListTile(label, value, _tileColumn->parentWidget());
        // Names run from donor_detail_0 in line order and are given anew on each rebuild.
        t->setObjectName(QStringLiteral("donor_detail_%1").arg(n++));
        _tiles.append(t);
        _tileColumn->addWidget(t);
        t->show();
    }
    _markProblems();
}

void DonorDetails::_markProblems()
{
    // Decides whether problems with donorIDNumber land on "Registration Number" or "ID Number",
    // the label the panel shows for that category.
    const bool organisation = DonorHelper::isOrganisation(_donor.donorCategory);
    // The line each checked member is shown on; the nature of person has none of its own.
    const QHash<QString, QString> lineOf{{QStringLiteral("natureOfPerson"), QStringLiteral("Category")},
                                         {QStringLiteral("donorIDNumber"), organisation
                                                                               ? QStringLiteral("Registration Number")
                                                                               : QStringLiteral("ID Number")},
                                         {QStringLiteral("donorIDType"), QStringLiteral("ID Type")},
                                         {QStringLiteral("countryOfIssue"), QStringLiteral("Country Of Issue")},
                                         {QStringLiteral("donorIncomeTaxNumber"), QStringLiteral("Tax Number")},
                                         {QStringLiteral("donorPostalAddress"), QStringLiteral("Postal Address")}};
    QHash<QString, QStringList> messages;
    // A field missing from lineOf maps to an empty label, which no tile has, so its messages are
    // not shown; several problems on one line are collected, such as two on donorIDNumber shown as
    // two lines under "ID Number".
    for (const DonorProblem& p : DonorChecks::problems(_donor, DonorChecks::sarsReturn))
        messages[lineOf.value(p.field)] << p.message;
    // Every tile is set, including with an empty text, so marks from an earlier record are
    // cleared.
    for (DonorDetailsListTile* t : _tiles)
        t->setProblem(messages.value(t->label()).join(QLatin1Char('\n')));
}

QCoro::Task<> DonorDetails::_editDonor()
{
    // push waits until the edit screen closes, and the panel may be gone by then.
    QPointer<DonorDetails> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The panel fetches again whether the edit was saved or cancelled, so it always shows what the
    // backend holds.
    co_await navigator->push(QStringLiteral("/DonorEditScreen"), QVariant::fromValue(_donor));
    if (self)
        co_await self->_refresh();
}

QCoro::Task<> DonorDetails::_refresh()
{
    // Copied into locals so the request lambda captures the store and the id, not this.
    DonorProvider* store = _donorStore;
    const qint64 donorId = _donorId;
    ScreenReply<KVDonor> fetched = co_await ScreenRequest::forClient(
        this, [store, donorId](const QString& clientIdHash) { return store->getSpecificDonor(clientIdHash, donorId); });
    // On a failure the panel keeps the record it had.
    if (fetched) {
        _donor = std::move(*fetched);
        _show();
    }
    // A signal goes out only when the reply holds a donor or reports a failure; any other outcome
    // emits nothing.
    if (fetched || fetched.failed())
        Q_EMIT refreshed(bool(fetched));
}

QCoro::Task<> DonorDetails::_exportData()
{
    const auto& client = Providers::client().client();
    // Without a loaded client or a donor id there is nothing to export.
    if (!client || !_donor.donorId)
        co_return;
    QPointer<DonorDetails> self(this);
    // Receipts and the log start empty; gather fills them in place before any file is written.
    PDFDonorDataExport::Contents contents{*client, _donor, {}, {}};
    const qint64 donorId = *_donor.donorId;
    // The provider pointer is checked after each wait, because the provider may be destroyed while
    // a request is pending.
    const QPointer<ReceiptProvider> receipts = &Providers::receipt(); // closed meanwhile only on quitting
    // Everything the service holds about the donor, read fresh, and the export logged.
    const auto gather = [receipts, donorId, &contents](const QString& clientIdHash) -> QCoro::Task<bool> {
        // The donor's receipts are loaded first and then read from the provider, so the export
        // holds a fresh list.
        co_await receipts->refreshDonorReceipts(clientIdHash, donorId);
        if (!receipts)
            co_return false;
        contents.receipts = receipts->donorReceipts();
        const QList<ReceiptProvider::HistoryEntry> donorLog =
            co_await receipts->history(clientIdHash, QStringLiteral("donor"), donorId);
        // Log entries carry their kind and id: the donor's own entries come first, then each
        // receipt's in receipt order.
        for (const auto& entry : donorLog)
            contents.log.append({QStringLiteral("donor"), donorId, entry});
        for (const KVReceipt& r : std::as_const(contents.receipts)) {
            if (!receipts)
                co_return false;
            // A receipt without an id asks for the history of id 0.
            const qint64 id = r.receiptId.value_or(0);
            const QList<ReceiptProvider::HistoryEntry> receiptLog =
                co_await receipts->history(clientIdHash, QStringLiteral("receipt"), id);
            for (const auto& entry : receiptLog)
                contents.log.append({QStringLiteral("receipt"), id, entry});
        }
        if (!receipts)
            co_return false;
        // The gather's result is whether the export was logged as an access request.
        const bool logged = co_await receipts->recordAccess(clientIdHash, QStringLiteral("donor"), donorId,
                                                            QStringLiteral("export"), QStringLiteral("access-request"));
        co_return logged;
    };
    const ScreenReply<bool> gathered = co_await ScreenRequest::forClient(this, gather);
    // Without a reply the export stops before any file is written.
    if (!gathered)
        co_return;
    QString pdfFile;
    QString jsonFile;
    bool saved = true;
    // Any exception from building the PDF or saving the JSON ends in the error dialog below
    // instead of leaving the coroutine.
    try {
        PDFDonorDataExport document;
        pdfFile = co_await document.generatePDF(contents);
        jsonFile = co_await PDFDonorDataExport::saveJson(contents);
    } catch (...) {
        saved = false;
    }
    // The panel is checked only after the file work, because it is the parent of the dialog and of
    // the message that follow.
    if (!self)
        co_return;
    if (!saved) {
        co_await Dialogs::alert(self, QStringLiteral("Error"),
                                QStringLiteral("The donor's data could not be saved in the documents folder. "
                                               "Check that the folder can be written to and try again."));
        co_return;
    }
    // The message names both files; afterwards only the PDF is opened.
    FloatingMessage::show(self, QStringLiteral("Saved %1 and %2.").arg(pdfFile, jsonFile));
    co_await DocumentOpener::openFileNoLogo(self, pdfFile);
}

QCoro::Task<> DonorDetails::_anonymise()
{
    if (!_donor.donorId)
        co_return;
    QPointer<DonorDetails> self(this);
    // The destructive choice is the second button, and the panel goes on only when it is chosen.
    const bool sure = co_await Dialogs::choose(
        this, QStringLiteral("Anonymise"),
        QStringLiteral("Replace donor %1's names, identity and tax numbers, addresses, e-mail, telephones and "
                       "birth date for good? The donor number, category, receipts and amounts stay.")
            .arg(_donor.donorNumber),
        QStringLiteral("Cancel"), QStringLiteral("Anonymise"));
    if (!sure || !self)
        co_return;
    DonorProvider* store = _donorStore;
    const qint64 donorId = *_donor.donorId;
    // A refusal names the date until which the record must be kept: told in a dialog.
    const ScreenReply<bool> done = co_await ScreenRequest::forClient(
        this, [store, donorId](const QString& clientIdHash) { return store->anonymiseDonor(clientIdHash, donorId); },
        ScreenRequest::Failure::leftToCaller);
    // When the screen has gone, nothing further is done with the panel.
    if (done.outcome() == ScreenReply<bool>::Outcome::screenGone)
        co_return;
    if (done.failed()) {
        co_await Dialogs::alert(this, QStringLiteral("Not anonymised"), RequestFailure::message(done.error()));
        co_return;
    }
    // The refetch shows the record as the backend now holds it after anonymising.
    if (self)
        co_await self->_refresh();
}
