/*
 * Builds the receipts panel for one donor: a spinner page until the first load, then a button row,
 * a lazily built grid of receipt rows and a "Show cancelled" filter. `refresh` reloads the store's
 * receipts and rebuilds the rows. `_buildReceiptTableRows` filters them, `_measureColumns` fixes
 * the column widths and a single row height, and LazyRows calls `_buildRow` for each row it shows.
 * Per-row buttons hand their work to ReceiptDocuments or ReceiptRegisterActions, or to the local
 * form, delete and history paths. Those helpers' signals trigger a refresh and pass
 * `actionFinished` on.
 */
#include "screens/donors/widgets/receipts_table.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "screens/donors/widgets/receipt_documents.h"
#include "screens/donors/widgets/receipt_register_actions.h"
#include "screens/donors/widgets/record_history.h"
#include "screens/mail/email_document_dialog.h"
#include "theme/theme.h"
#include "widgets/circular_progress.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"
#include "widgets/lazy_rows.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Indices into the five columns: number, date, description, amount and actions. Only the
// description stretches.
constexpr int descriptionColumn = 2;
constexpr int actionColumn = 4;
constexpr int minimumDescriptionWidth = 120;

// An amount of 0 or below can only come from an older database: shown, and marked for repair.
QString amountCellText(Money amount)
{
    const QString text = DisplayFormats::amountTable(amount);
    return amount.isValidReceiptAmount() ? text : text + QStringLiteral(" (check amount)");
}

// Plain text, so a description containing markup is shown literally. The `role` property selects
// the stylesheet rules set on the grid.
QLabel* cell(const QString& text, const QString& role, const QString& identifier, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(identifier);
    label->setProperty("role", role);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Fixed at 30×30 pixels with a 15 pixel radius, which draws a circle. Keyboard focus shows as a
// dark blue ring, because the default focus frame is replaced by the stylesheet.
QToolButton* roundButton(const QString& identifier, KVIcons::Kind icon, const QString& toolTip, const QColor& colour,
                         QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(identifier);
    button->setProperty("role", "roundAction");
    button->setIcon(KVIcons::icon(icon, Qt::white, 18));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 15px; min-width: 30px;"
                       " max-width: 30px; min-height: 30px; max-height: 30px; }"
                       "QToolButton:focus { border: 2px solid %2; }")
            .arg(colour.name(), Theme::darkBlue.name()));
    return button;
}

// The accessible description carries the row's "Receipt N", which tells apart the many identically
// named buttons of a table.
QPushButton* actionButton(const QString& identifier, const QString& text, const QString& rowContext, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    button->setProperty("role", "raised");
    button->setAccessibleName(text);
    button->setAccessibleDescription(rowContext);
    return button;
}

} // namespace

ReceiptsTable::ReceiptsTable(KVDonor donor, QWidget* parent)
    : QWidget(parent), _donor(std::move(donor)), _clientStore(&Providers::client()), _donorStore(&Providers::donor()),
      _receiptStore(&Providers::receipt()), _documents(new ReceiptDocuments(this)),
      _register(new ReceiptRegisterActions(this))
{
    setObjectName(QStringLiteral("receipts_table"));
    setAccessibleName(QStringLiteral("Receipts"));
    // Page 0 is the loading spinner and page 1 the content. `refresh` switches to 1 after its
    // first success.
    _pages = new QStackedLayout(this);

    // Until the first refresh has ended the whole panel is a spinner.
    auto* loading = new QWidget(this);
    auto* loadingGrid = new QGridLayout(loading);
    auto* progress = new CircularProgress(Theme::lightBlue, loading);
    progress->setObjectName(QStringLiteral("receipts_table_progress"));
    loadingGrid->addWidget(progress, 0, 0, Qt::AlignCenter);
    _pages->addWidget(loading);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    _addButton = new QPushButton(QStringLiteral("Add new receipt"), content);
    _addButton->setObjectName(QStringLiteral("add_new_receipt_button"));
    _addButton->setProperty("role", "raised");
    // Checked once here; the per-row edit and delete buttons apply the same rule in
    // `_buildActions`.
    _addButton->setVisible(Providers::client().mayChangeRecords());
    _exportButton = new QPushButton(QStringLiteral("Export to Excel"), content);
    _exportButton->setObjectName(QStringLiteral("export_receipts_button"));
    _exportButton->setProperty("role", "raised");
    _annual = new QComboBox(content);
    _annual->setObjectName(QStringLiteral("annual_tax_certificates_dropdown"));
    _annual->setAccessibleName(QStringLiteral("Annual Tax Certificates"));
    _annual->setMinimumWidth(220);
    top->addWidget(_addButton);
    top->addWidget(_exportButton);
    top->addStretch(1);
    top->addWidget(_annual);
    column->addLayout(top);

    // The header and the rows draw the lines around their cells: their black background shows
    // through the one-pixel gaps between the white cells.
    auto* table = new QWidget(content);
    table->setObjectName(QStringLiteral("receipts_grid"));
    table->setStyleSheet(QStringLiteral("QWidget[role=\"receiptRow\"] { background: black; }"
                                        "QLabel[role=\"receiptHeader\"] { background: %1; color: white; padding: 8px;"
                                        " font-weight: bold; }"
                                        "QLabel[role=\"receiptCell\"] { background: white; color: black;"
                                        " padding: 8px; }"
                                        "QWidget[role=\"receiptActions\"] { background: white; }"
                                        "#receipts_canvas { background: white; }")
                             .arg(Theme::darkBlue.name()));
    auto* tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    _header = new QWidget(table);
    _header->setObjectName(QStringLiteral("receipts_header"));
    _header->setProperty("role", "receiptRow");
    _header->setAttribute(Qt::WA_StyledBackground);
    auto* headerRow = new QHBoxLayout(_header);
    // A one-pixel spacing, through which the black row background shows as the grid line.
    headerRow->setSpacing(1);
    // The fifth, empty header sits above the actions column.
    const QStringList headers{QStringLiteral("Receipt No."), QStringLiteral("Date"), QStringLiteral("Description"),
                              QStringLiteral("Amount"), QString()};
    for (int c = 0; c < headers.size(); ++c)
        headerRow->addWidget(
            cell(headers[c], QStringLiteral("receiptHeader"), QStringLiteral("receipt_header_%1").arg(c), _header),
            c == descriptionColumn ? 1 : 0);
    // Over the rows' scroll bar: white, so the header's lines end where the rows' do.
    auto* corner = new QWidget(_header);
    corner->setObjectName(QStringLiteral("receipts_header_corner"));
    corner->setAttribute(Qt::WA_StyledBackground);
    corner->setStyleSheet(QStringLiteral("background: white;"));
    headerRow->addWidget(corner);
    tableColumn->addWidget(_header);
    _rows = new LazyRows(table);
    _rows->scrollArea()->setObjectName(QStringLiteral("receipts_scroll_area"));
    _rows->canvas()->setObjectName(QStringLiteral("receipts_canvas"));
    // Tab from the annual dropdown leads into the rows.
    _rows->setTabStart(_annual);
    // Rows are made on demand by `_buildRow`, so a long list does not create every row's widgets.
    _rows->setRowBuilder([this](int row, QWidget* canvas) { return _buildRow(row, canvas); });
    tableColumn->addWidget(_rows, 1);
    column->addWidget(table, 1);
    // Below the rows, and after them in the Tab order.
    _showCancelled = new QCheckBox(QStringLiteral("Show cancelled"), content);
    _showCancelled->setObjectName(QStringLiteral("show_cancelled_checkbox"));
    // Checked by default, so cancelled receipts are shown until the user unticks the box.
    _showCancelled->setChecked(true);
    column->addWidget(_showCancelled);
    _pages->addWidget(content);
    _pages->setCurrentIndex(0);

    _rebuildAnnualCertificates();
    // Keeps the tax years in step with whatever the store now holds, including changes made
    // elsewhere.
    connect(_receiptStore, &ReceiptProvider::changed, this, [this] { _rebuildAnnualCertificates(); });
    connect(_addButton, &QPushButton::clicked, this, [this] { _openReceiptForm(std::nullopt); });
    connect(_exportButton, &QPushButton::clicked, this,
            [this] { _documents->exportToExcel(_donorStore->donors(), _receiptStore->donorReceipts()); });
    // `activated` fires only on a user choice. The placeholder item's data is 0, so choosing it
    // does nothing.
    connect(_annual, &QComboBox::activated, this, [this](int index) {
        const int year = _annual->itemData(index).toInt();
        if (year != 0)
            _documents->make(ReceiptDocuments::Document::annualCertificate, _donor,
                             receiptsOfTaxYear(_receiptStore->donorReceipts(), year));
    });
    connect(_documents, &ReceiptDocuments::finished, this, &ReceiptsTable::actionFinished);
    // A document recorded as issued may have changed the receipts' status, hence a reload.
    connect(_documents, &ReceiptDocuments::recorded, this, [this] { refresh(); });
    connect(_register, &ReceiptRegisterActions::changed, this, [this] { refresh(); });
    connect(_register, &ReceiptRegisterActions::finished, this, &ReceiptsTable::actionFinished);
    // Before the first load the store's rows are not yet this donor's, so toggling does nothing
    // until then.
    connect(_showCancelled, &QCheckBox::toggled, this, [this] {
        if (_loaded)
            _buildReceiptTableRows();
    });
    // Deferred to the event loop, so the constructor returns before the request starts.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Tax year Y runs from March of Y to February of Y+1. A receipt from January of Y+1 therefore
// counts for Y, and one from March of Y+1 counts for Y+1. Cancelled receipts are never included.
QList<KVReceipt> ReceiptsTable::receiptsOfTaxYear(const QList<KVReceipt>& receipts, int taxYear)
{
    QList<KVReceipt> selected;
    for (const KVReceipt& r : receipts) {
        if (r.isCancelled())
            continue;
        const QDate date = r.receiptDate.date();
        if ((date.year() == taxYear && date.month() >= 3) || (date.year() == taxYear + 1 && date.month() <= 2))
            selected.append(r);
    }
    return selected;
}

QCoro::Task<> ReceiptsTable::refresh()
{
    const auto& client = _clientStore->client();
    if (!client || !client->clientIdHash || !_donor.donorId)
        co_return;
    // Locals, not members, between the two requests: the table may be gone after the first.
    const QString clientIdHash = *client->clientIdHash;
    const qint64 donorId = *_donor.donorId;
    // A guarded copy: the store is checked again before the second request.
    const QPointer<ReceiptProvider> store = _receiptStore; // closed meanwhile only when the application quits
    QPointer<ReceiptsTable> self(this);
    bool loaded = false;
    std::exception_ptr error;
    try {
        // All the client's receipts are loaded first, then this donor's. Only the second call's
        // result decides whether the load succeeded.
        co_await store->getAllReceiptsForClient(clientIdHash);
        if (store)
            loaded = co_await store->refreshDonorReceipts(clientIdHash, donorId);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!loaded) {
        // The rows stay as they were (or the spinner, before the first load).
        FloatingMessage::show(this, error ? RequestFailure::message(error) : RequestFailure::requestText);
        Q_EMIT refreshed(false);
        co_return;
    }
    _buildReceiptTableRows();
    // Set after the rows are built, which lets the "Show cancelled" toggle rebuild from now on.
    _loaded = true;
    _pages->setCurrentIndex(1);
    Q_EMIT refreshed(true);
}

// The filtered copy in `_receipts` is what `_buildRow` indexes, so it must match the row count
// given to `reset`.
void ReceiptsTable::_buildReceiptTableRows()
{
    _receipts.clear();
    for (const KVReceipt& r : _receiptStore->donorReceipts()) {
        if (_showCancelled->isChecked() || !r.isCancelled())
            _receipts.append(r);
    }
    _measureColumns();
    // Every row gets the same height, which LazyRows relies on to place rows it has not built.
    _rows->reset(int(_receipts.size()), _rowHeight);
}

void ReceiptsTable::_measureColumns()
{
    // Measured once per table: the action panel's size does not depend on the receipt. It is built
    // with this table's donor, so an e-mail line counts when the donor has an address.
    if (_rowHeight == 0) {
        // Every row has the height of its two lines of actions, and one pixel for the line below.
        QWidget* sample = _buildActions(KVReceipt{}, -1, _rows->canvas());
        // The description's entry stays 0; its width comes from the stretch.
        _columnWidths = QList<int>(5, 0);
        _columnWidths[actionColumn] = sample->sizeHint().width();
        _rowHeight = sample->sizeHint().height() + 1;
        delete sample;
    }
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics regular(font());
    const QFontMetrics heading(bold);
    // The stylesheet's 8 pixel left and right padding, plus 2.
    const int padding = 2 * 8 + 2;
    // Number, date and amount take the width of their widest text; the description the rest.
    int number = heading.horizontalAdvance(QStringLiteral("Receipt No."));
    int amount = heading.horizontalAdvance(QStringLiteral("Amount"));
    for (const KVReceipt& r : std::as_const(_receipts)) {
        number = qMax(number, regular.horizontalAdvance(QString::number(r.receiptNumber)));
        amount = qMax(amount, regular.horizontalAdvance(amountCellText(r.receiptAmount)));
    }
    _columnWidths[0] = number + padding;
    // Sized for the widest date layout, using "0000/00/00" as the sample text.
    _columnWidths[1] = qMax(heading.horizontalAdvance(QStringLiteral("Date")),
                            regular.horizontalAdvance(QStringLiteral("0000/00/00"))) +
                       padding;
    _columnWidths[3] = amount + padding;
    // A one-pixel left, top and bottom margin draws the header's outer lines. The right side ends
    // at the corner widget.
    _header->layout()->setContentsMargins(1, 1, 0, 1);
    // The corner matches the rows' scroll bar, so the header's columns line up with the cells
    // below it.
    _header->findChild<QWidget*>(QStringLiteral("receipts_header_corner"))->setFixedWidth(_rows->scrollBarWidth());
    for (int c = 0; c < 5; ++c) {
        if (c != descriptionColumn)
            _header->findChild<QLabel*>(QStringLiteral("receipt_header_%1").arg(c))->setFixedWidth(_columnWidths[c]);
    }
    // Each column adds one pixel for its line. For example, widths 60, 90, 0, 100 and 300 give
    // 555, and the canvas is at least 555 + 120 + 1 = 676 pixels wide.
    int fixed = 0;
    for (int c = 0; c < 5; ++c)
        fixed += _columnWidths[c] + 1;
    _rows->canvas()->setMinimumWidth(fixed + minimumDescriptionWidth + 1);
}

// `i` indexes `_receipts`. Names include `i`, so each cell is `receipt_cell_<row>_<column>`.
QWidget* ReceiptsTable::_buildRow(int i, QWidget* canvas)
{
    const KVReceipt& r = _receipts[i];
    auto* row = new QWidget(canvas);
    row->setObjectName(QStringLiteral("receipt_row_%1").arg(i));
    // A cancelled row announces its reason, read from the same field the action panel shows.
    row->setAccessibleName(
        r.isCancelled()
            ? QStringLiteral("Receipt %1, cancelled: %2").arg(r.receiptNumber).arg(r.cancelReason.value_or(QString()))
            : QStringLiteral("Receipt %1").arg(r.receiptNumber));
    row->setProperty("role", "receiptRow");
    row->setAttribute(Qt::WA_StyledBackground);
    auto* line = new QHBoxLayout(row);
    // No top margin: the row above has already drawn the line below itself.
    line->setContentsMargins(1, 0, 1, 1);
    line->setSpacing(1);
    // A gift in kind says so and what it was, before the receipt's own description.
    QString description = r.receiptDescription.value_or(QString());
    if (r.isInKind()) {
        const QString given = QStringLiteral("In kind: ") + r.inKindDescription.value_or(QString());
        // For example, "In kind: " plus the in-kind text, then " · " and the receipt's own
        // description when there is one.
        description = description.isEmpty() ? given : given + QStringLiteral(" · ") + description;
    }
    const QStringList texts{QString::number(r.receiptNumber), DisplayFormats::dateTable(r.receiptDate), description,
                            amountCellText(r.receiptAmount)};
    for (int c = 0; c < texts.size(); ++c) {
        QLabel* label =
            cell(texts[c], QStringLiteral("receiptCell"), QStringLiteral("receipt_cell_%1_%2").arg(i).arg(c), row);
        if (c == descriptionColumn) {
            // A long description is cut at the column's edge; the whole text is its tooltip.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setToolTip(texts[c]);
        } else {
            label->setFixedWidth(_columnWidths[c]);
        }
        if (r.isCancelled()) {
            // Struck through, yet readable: a cancelled number is part of the register.
            QFont struck = label->font();
            struck.setStrikeOut(true);
            label->setFont(struck);
            label->setStyleSheet(QStringLiteral("color: #616161;"));
        }
        if (c == 3)
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Replaces nothing, since only the description cell has a tooltip. It explains the "(check
        // amount)" suffix from `amountCellText`.
        if (c == 3 && !r.receiptAmount.isValidReceiptAmount())
            label->setToolTip(QStringLiteral("This amount is not above R 0.00; edit the receipt to correct it."));
        line->addWidget(label, c == descriptionColumn ? 1 : 0);
    }
    QWidget* actions = _buildActions(r, i, row);
    actions->setFixedWidth(_columnWidths[actionColumn]);
    line->addWidget(actions);
    return row;
}

// Also called with row -1 by `_measureColumns` for a sample that is deleted right away. Row 0
// holds the two receipt buttons and edit or replace; row 1 holds certificate, delete or cancel,
// and history; row 2 optionally holds the e-mail buttons.
QWidget* ReceiptsTable::_buildActions(const KVReceipt& receipt, int row, QWidget* parent)
{
    auto* actions = new QWidget(parent);
    actions->setObjectName(QStringLiteral("receipt_actions_%1").arg(row));
    actions->setProperty("role", "receiptActions");
    actions->setAttribute(Qt::WA_StyledBackground);
    const QString context = QStringLiteral("Receipt %1").arg(receipt.receiptNumber);
    auto* grid = new QGridLayout(actions);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // Created in reading order, which is also the Tab order.
    QToolButton* history = nullptr;
    const auto addHistory = [&] {
        history = roundButton(QStringLiteral("receipt_history_button"), KVIcons::Kind::info, QStringLiteral("History"),
                              Theme::darkBlue, actions);
        history->setAccessibleDescription(context);
        grid->addWidget(history, 1, 2, Qt::AlignRight);
        // Captured by value, so the button still works if `_receipts` is rebuilt later. A missing
        // id is passed as 0.
        const qint64 id = receipt.receiptId.value_or(0);
        const QString title = QStringLiteral("History of receipt %1").arg(receipt.receiptNumber);
        connect(history, &QToolButton::clicked, this,
                [this, id, title] { RecordHistory::show(this, title, QStringLiteral("receipt"), id); });
    };
    if (receipt.isCancelled()) {
        // No documents and no changes: the row keeps the number and says why it was cancelled.
        auto* reason = new QLabel(QStringLiteral("Cancelled: ") + receipt.cancelReason.value_or(QString()), actions);
        reason->setObjectName(QStringLiteral("receipt_cancel_reason"));
        reason->setTextFormat(Qt::PlainText);
        reason->setWordWrap(true);
        reason->setStyleSheet(QStringLiteral("color: #b00020;"));
        // The reason spans the two columns and rows the document buttons would take, which keeps
        // the row height.
        grid->addWidget(reason, 0, 0, 2, 2, Qt::AlignLeft | Qt::AlignVCenter);
        grid->setColumnStretch(0, 1);
        addHistory();
        return actions;
    }
    // A service that keeps no register sends no status: its receipts are still edited and deleted.
    const bool issued = receipt.receiptStatus == QLatin1String("issued");
    QPushButton* english =
        actionButton(QStringLiteral("receipt_english_button"), QStringLiteral("Receipt (Eng)"), context, actions);
    QPushButton* afrikaans =
        actionButton(QStringLiteral("receipt_afrikaans_button"), QStringLiteral("Receipt (Afr)"), context, actions);
    // Once issued, a receipt is replaced instead of edited, and cancelled instead of deleted.
    QToolButton* edit = issued ? roundButton(QStringLiteral("receipt_replace_button"), KVIcons::Kind::refresh,
                                             QStringLiteral("Replace receipt"), Theme::lightBlue, actions)
                               : roundButton(QStringLiteral("receipt_edit_button"), KVIcons::Kind::edit,
                                             QStringLiteral("Edit receipt"), Theme::lightBlue, actions);
    edit->setAccessibleDescription(context);
    QPushButton* certificate = actionButton(QStringLiteral("tax_certificate_button"),
                                            QStringLiteral("Generate Tax Certificate"), context, actions);
    QToolButton* remove = issued ? roundButton(QStringLiteral("receipt_cancel_button"), KVIcons::Kind::clear,
                                               QStringLiteral("Cancel receipt"), QColor(Qt::red), actions)
                                 : roundButton(QStringLiteral("receipt_delete_button"), KVIcons::Kind::trash,
                                               QStringLiteral("Delete receipt"), QColor(Qt::red), actions);
    remove->setAccessibleDescription(context);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(8);
    firstLine->addWidget(english);
    firstLine->addWidget(afrikaans);
    grid->addLayout(firstLine, 0, 0, Qt::AlignLeft);
    grid->addWidget(edit, 0, 1, Qt::AlignRight);
    grid->addWidget(certificate, 1, 0, Qt::AlignLeft);
    grid->addWidget(remove, 1, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    // Documents for everyone; changes for those whose role makes them.
    const bool mayChange = Providers::client().mayChangeRecords();
    // Hidden, not omitted, so the grid keeps its shape for every role.
    edit->setVisible(mayChange);
    remove->setVisible(mayChange);
    addHistory();
    // The e-mail line appears only when the donor has a non-blank address.
    if (!_donor.donorEmailAddress.trimmed().isEmpty()) {
        auto* mail = new QHBoxLayout;
        mail->setSpacing(8);
        for (const auto document :
             {EmailDocumentDialog::Document::receipt, EmailDocumentDialog::Document::certificate}) {
            const bool receiptMail = document == EmailDocumentDialog::Document::receipt;
            QPushButton* button = actionButton(
                receiptMail ? QStringLiteral("email_receipt_button") : QStringLiteral("email_certificate_button"),
                receiptMail ? QStringLiteral("E-mail receipt") : QStringLiteral("E-mail certificate"), context,
                actions);
            mail->addWidget(button);
            connect(button, &QPushButton::clicked, this,
                    [this, document, receipt] { EmailDocumentDialog::open(this, document, _donor, receipt); });
        }
        grid->addLayout(mail, 2, 0, 1, 3, Qt::AlignLeft);
    }

    using Document = ReceiptDocuments::Document;
    // Copies the receipt, so each click works on the receipt as it was when the row was built.
    const auto make = [this, receipt](Document document) {
        QList<KVReceipt> one;
        one.append(receipt);
        _documents->make(document, _donor, one);
    };
    connect(english, &QPushButton::clicked, this, [make] { make(Document::english); });
    connect(afrikaans, &QPushButton::clicked, this, [make] { make(Document::afrikaans); });
    connect(certificate, &QPushButton::clicked, this, [make] { make(Document::certificate); });
    if (issued) {
        connect(edit, &QToolButton::clicked, this, [this, receipt] { _register->replace(_donor, receipt); });
        connect(remove, &QToolButton::clicked, this, [this, receipt] { _register->cancel(receipt); });
    } else {
        connect(edit, &QToolButton::clicked, this, [this, receipt] { _openReceiptForm(receipt); });
        const qint64 receiptId = receipt.receiptId.value_or(0);
        connect(remove, &QToolButton::clicked, this, [this, receiptId] { _confirmDelete(receiptId); });
    }
    return actions;
}

// Only non-cancelled receipts supply tax years, matching `receiptsOfTaxYear`.
void ReceiptsTable::_rebuildAnnualCertificates()
{
    QList<QDateTime> dates;
    dates.reserve(_receiptStore->donorReceipts().size());
    for (const KVReceipt& r : _receiptStore->donorReceipts()) {
        if (!r.isCancelled())
            dates.append(r.receiptDate);
    }
    const QVariant chosen = _annual->currentData();
    // No change signal reaches listeners while the list is emptied and refilled.
    const QSignalBlocker quiet(_annual);
    _annual->clear();
    _annual->addItem(QStringLiteral("Annual Tax Certificates"), 0);
    for (const int year : PDFTaxCertificateHelper::getTaxYears(dates))
        _annual->addItem(QStringLiteral("%1 / %2").arg(year).arg(year + 1), year);
    // The earlier choice is found by its year, so it survives a rebuild. If that year is gone, the
    // placeholder is chosen.
    const int keep = _annual->findData(chosen);
    _annual->setCurrentIndex(keep < 0 ? 0 : keep);
}

// `push` returns when the form closes. Refreshing then shows any receipt added or changed there.
QCoro::Task<> ReceiptsTable::_openReceiptForm(std::optional<KVReceipt> receipt)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<ReceiptsTable> self(this);
    QVariantMap arguments{{QStringLiteral("donor"), QVariant::fromValue(_donor)}};
    if (receipt)
        arguments.insert(QStringLiteral("receipt"), QVariant::fromValue(*receipt));
    co_await navigator->push(QStringLiteral("/ReceiptEditScreen"), arguments);
    if (self)
        co_await self->refresh();
}

// `actionFinished` follows both answers, once the dialog has closed.
QCoro::Task<> ReceiptsTable::_confirmDelete(qint64 receiptId)
{
    QPointer<ReceiptsTable> self(this);
    const bool yes = co_await Dialogs::confirm(
        this, QStringLiteral("Delete receipt?"),
        QStringLiteral("Are you sure you want to delete this receipt?\n\nThis action cannot be undone."));
    if (!self)
        co_return;
    if (yes)
        co_await _deleteReceipt(receiptId);
    if (self)
        Q_EMIT self->actionFinished();
}

// Silently does nothing without a signed-in client.
QCoro::Task<> ReceiptsTable::_deleteReceipt(qint64 receiptId)
{
    const auto& client = _clientStore->client();
    if (!client || !client->clientIdHash)
        co_return;
    QPointer<ReceiptsTable> self(this);
    bool deleted = false;
    try {
        // A false answer is not an exception: it reaches the "Error" alert below, while an
        // exception only shows a passing message.
        deleted = co_await _receiptStore->deleteReceipt(*client->clientIdHash, receiptId);
    } catch (...) {
        // The table keeps its rows; the request is not retried.
        if (self)
            FloatingMessage::show(self, RequestFailure::message(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString title = deleted ? QStringLiteral("Success") : QStringLiteral("Error");
    const QString text = deleted ? QStringLiteral("Successfully deleted the receipt.")
                                 : QStringLiteral("Failed to deleted the receipt. Please try again.");
    co_await Dialogs::alert(this, title, text);
    if (self)
        co_await self->refresh();
}
