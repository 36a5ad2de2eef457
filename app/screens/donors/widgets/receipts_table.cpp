#include "screens/donors/widgets/receipts_table.h"

#include "classes/display_formats.h"
#include "classes/helper/excel_export_functions.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "navigator.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/pdf_donor_receipt_afrikaans.h"
#include "pdf/pdf_donor_receipt_english.h"
#include "pdf/pdf_tax_certificate.h"
#include "theme/theme.h"
#include "widgets/circular_progress.h"
#include "widgets/dialogs.h"
#include "widgets/document_opener.h"
#include "widgets/floating_message.h"
#include "widgets/loading_spinner.h"
#include "widgets/title_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

const QString receiptFailedText = QStringLiteral("Failed to generate the receipt. Please try again.");
const QString certificateFailedText = QStringLiteral("Failed to generate tax certificate. Please try again.");
const QString exportFailedText =
    QStringLiteral("An error occurred while trying to export the receipts. Please try again.");
constexpr int descriptionColumn = 2;
constexpr int actionColumn = 4;
constexpr int minimumDescriptionWidth = 120;
// Rows made above and below the visible part, so Tab and small scrolls find them ready.
constexpr int rowsBeyondView = 10;

// An amount of 0 or below can only come from an older database: shown, and marked for repair.
QString amountCellText(Money amount)
{
    const QString text = DisplayFormats::amountTable(amount);
    return amount.isValidReceiptAmount() ? text : text + QStringLiteral(" (check amount)");
}

QLabel* cell(const QString& text, const QString& role, const QString& identifier, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(identifier);
    label->setProperty("role", role);
    label->setTextFormat(Qt::PlainText);
    return label;
}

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
      _receiptStore(&Providers::receipt())
{
    setObjectName(QStringLiteral("receipts_table"));
    setAccessibleName(QStringLiteral("Receipts"));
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
    headerRow->setSpacing(1);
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
    _scroll = new QScrollArea(table);
    _scroll->setObjectName(QStringLiteral("receipts_scroll_area"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes through the rows' buttons; a focused button scrolls its row into view.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _canvas = new QWidget;
    _canvas->setObjectName(QStringLiteral("receipts_canvas"));
    _canvas->setAttribute(Qt::WA_StyledBackground);
    _canvas->installEventFilter(this);
    _scroll->setWidget(_canvas);
    tableColumn->addWidget(_scroll, 1);
    column->addWidget(table, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _showVisibleRows(); });
    _pages->addWidget(content);
    _pages->setCurrentIndex(0);

    _rebuildAnnualCertificates();
    connect(_receiptStore, &ReceiptProvider::changed, this, [this] { _rebuildAnnualCertificates(); });
    connect(_addButton, &QPushButton::clicked, this, [this] { _openReceiptForm(std::nullopt); });
    connect(_exportButton, &QPushButton::clicked, this, [this] { exportReceiptsToExcel(); });
    connect(_annual, &QComboBox::activated, this, [this](int index) {
        const int year = _annual->itemData(index).toInt();
        if (year != 0)
            generateAnnualTaxCertificate(year);
    });
    QTimer::singleShot(0, this, [this] { _refresh(); });
}

QList<KVReceipt> ReceiptsTable::receiptsOfTaxYear(const QList<KVReceipt>& receipts, int taxYear)
{
    QList<KVReceipt> selected;
    for (const KVReceipt& r : receipts) {
        const QDate date = r.receiptDate.date();
        if ((date.year() == taxYear && date.month() >= 3) || (date.year() == taxYear + 1 && date.month() <= 2))
            selected.append(r);
    }
    return selected;
}

QCoro::Task<> ReceiptsTable::_refresh()
{
    const auto& client = _clientStore->client();
    if (!client || !client->clientIdHash || !_donor.donorId)
        co_return;
    // Locals, not members, between the two requests: the table may be gone after the first.
    const QString clientIdHash = *client->clientIdHash;
    const qint64 donorId = *_donor.donorId;
    ReceiptProvider* store = _receiptStore;
    QPointer<ReceiptsTable> self(this);
    bool loaded = false;
    std::exception_ptr error;
    try {
        co_await store->getAllReceiptsForClient(clientIdHash);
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
    _loaded = true;
    _pages->setCurrentIndex(1);
    Q_EMIT refreshed(true);
}

void ReceiptsTable::_buildReceiptTableRows()
{
    _receipts = _receiptStore->donorReceipts();
    qDeleteAll(_rowWidgets);
    _rowWidgets.clear();
    _measureColumns();
    _canvas->setMinimumHeight(int(_receipts.size()) * _rowHeight);
    _showVisibleRows();
}

void ReceiptsTable::_measureColumns()
{
    if (_rowHeight == 0) {
        // Every row has the height of its two lines of actions, and one pixel for the line below.
        QWidget* sample = _buildActions(KVReceipt{}, -1, _canvas);
        _columnWidths = QList<int>(5, 0);
        _columnWidths[actionColumn] = sample->sizeHint().width();
        _rowHeight = sample->sizeHint().height() + 1;
        delete sample;
    }
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics regular(font());
    const QFontMetrics heading(bold);
    const int padding = 2 * 8 + 2;
    // Number, date and amount take the width of their widest text; the description the rest.
    int number = heading.horizontalAdvance(QStringLiteral("Receipt No."));
    int amount = heading.horizontalAdvance(QStringLiteral("Amount"));
    for (const KVReceipt& r : std::as_const(_receipts)) {
        number = qMax(number, regular.horizontalAdvance(QString::number(r.receiptNumber)));
        amount = qMax(amount, regular.horizontalAdvance(amountCellText(r.receiptAmount)));
    }
    _columnWidths[0] = number + padding;
    _columnWidths[1] = qMax(heading.horizontalAdvance(QStringLiteral("Date")),
                            regular.horizontalAdvance(QStringLiteral("0000/00/00"))) +
                       padding;
    _columnWidths[3] = amount + padding;
    _header->layout()->setContentsMargins(1, 1, 0, 1);
    _header->findChild<QWidget*>(QStringLiteral("receipts_header_corner"))
        ->setFixedWidth(_scroll->verticalScrollBar()->sizeHint().width());
    for (int c = 0; c < 5; ++c) {
        if (c != descriptionColumn)
            _header->findChild<QLabel*>(QStringLiteral("receipt_header_%1").arg(c))->setFixedWidth(_columnWidths[c]);
    }
    int fixed = 0;
    for (int c = 0; c < 5; ++c)
        fixed += _columnWidths[c] + 1;
    _canvas->setMinimumWidth(fixed + minimumDescriptionWidth + 1);
}

QWidget* ReceiptsTable::_buildRow(int i)
{
    const KVReceipt& r = _receipts[i];
    auto* row = new QWidget(_canvas);
    row->setObjectName(QStringLiteral("receipt_row_%1").arg(i));
    row->setAccessibleName(QStringLiteral("Receipt %1").arg(r.receiptNumber));
    row->setProperty("role", "receiptRow");
    row->setAttribute(Qt::WA_StyledBackground);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(1, 0, 1, 1);
    line->setSpacing(1);
    const QStringList texts{QString::number(r.receiptNumber), DisplayFormats::dateTable(r.receiptDate),
                            r.receiptDescription.value_or(QString()), amountCellText(r.receiptAmount)};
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
        if (c == 3)
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (c == 3 && !r.receiptAmount.isValidReceiptAmount())
            label->setToolTip(QStringLiteral("This amount is not above R 0.00; edit the receipt to correct it."));
        line->addWidget(label, c == descriptionColumn ? 1 : 0);
    }
    QWidget* actions = _buildActions(r, i, row);
    actions->setFixedWidth(_columnWidths[actionColumn]);
    line->addWidget(actions);
    for (QAbstractButton* button : actions->findChildren<QAbstractButton*>())
        button->installEventFilter(this);
    row->setGeometry(0, i * _rowHeight, _canvas->width(), _rowHeight);
    row->show();
    return row;
}

void ReceiptsTable::_showVisibleRows()
{
    if (_rowHeight == 0)
        return;
    const int count = int(_receipts.size());
    const int top = _scroll->verticalScrollBar()->value();
    const int bottom = top + _scroll->viewport()->height();
    const int first = qMax(0, top / _rowHeight - rowsBeyondView);
    const int last = qMin(count - 1, bottom / _rowHeight + rowsBeyondView);
    QWidget* focused = QApplication::focusWidget();
    for (auto it = _rowWidgets.begin(); it != _rowWidgets.end();) {
        const bool keep = (it.key() >= first && it.key() <= last) || (focused && it.value()->isAncestorOf(focused));
        if (keep) {
            ++it;
        } else {
            delete it.value();
            it = _rowWidgets.erase(it);
        }
    }
    for (int i = first; i <= last; ++i) {
        if (!_rowWidgets.contains(i))
            _rowWidgets.insert(i, _buildRow(i));
    }
    // Tab goes from the drop-down through the rows in their order, whatever order they were made in.
    QWidget* previous = _annual;
    for (QWidget* row : std::as_const(_rowWidgets)) {
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
}

bool ReceiptsTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _canvas && event->type() == QEvent::Resize) {
        for (auto it = _rowWidgets.cbegin(); it != _rowWidgets.cend(); ++it)
            it.value()->setGeometry(0, it.key() * _rowHeight, _canvas->width(), _rowHeight);
        _showVisibleRows();
    } else if (event->type() == QEvent::FocusIn) {
        // A row reached with Tab comes into view, and the rows around it are made.
        if (auto* button = qobject_cast<QWidget*>(watched))
            _scroll->ensureWidgetVisible(button, 0, 8);
    }
    return QWidget::eventFilter(watched, event);
}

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
    QPushButton* english =
        actionButton(QStringLiteral("receipt_english_button"), QStringLiteral("Receipt (Eng)"), context, actions);
    QPushButton* afrikaans =
        actionButton(QStringLiteral("receipt_afrikaans_button"), QStringLiteral("Receipt (Afr)"), context, actions);
    QToolButton* edit = roundButton(QStringLiteral("receipt_edit_button"), KVIcons::Kind::edit,
                                    QStringLiteral("Edit receipt"), Theme::lightBlue, actions);
    edit->setAccessibleDescription(context);
    QPushButton* certificate = actionButton(QStringLiteral("tax_certificate_button"),
                                            QStringLiteral("Generate Tax Certificate"), context, actions);
    QToolButton* remove = roundButton(QStringLiteral("receipt_delete_button"), KVIcons::Kind::trash,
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
    edit->setVisible(mayChange);
    remove->setVisible(mayChange);

    connect(english, &QPushButton::clicked, this, [this, receipt] { generateEnglishReceipt(_donor, receipt); });
    connect(afrikaans, &QPushButton::clicked, this, [this, receipt] { generateAfrikaansReceipt(_donor, receipt); });
    connect(certificate, &QPushButton::clicked, this, [this, receipt] { generateTaxCertificate(_donor, receipt); });
    connect(edit, &QToolButton::clicked, this, [this, receipt] { _openReceiptForm(receipt); });
    const qint64 receiptId = receipt.receiptId.value_or(0);
    connect(remove, &QToolButton::clicked, this, [this, receiptId] { _confirmDelete(receiptId); });
    return actions;
}

void ReceiptsTable::_rebuildAnnualCertificates()
{
    QList<QDateTime> dates;
    dates.reserve(_receiptStore->donorReceipts().size());
    for (const KVReceipt& r : _receiptStore->donorReceipts())
        dates.append(r.receiptDate);
    const QVariant chosen = _annual->currentData();
    const QSignalBlocker quiet(_annual);
    _annual->clear();
    _annual->addItem(QStringLiteral("Annual Tax Certificates"), 0);
    for (const int year : PDFTaxCertificateHelper::getTaxYears(dates))
        _annual->addItem(QStringLiteral("%1 / %2").arg(year).arg(year + 1), year);
    const int keep = _annual->findData(chosen);
    _annual->setCurrentIndex(keep < 0 ? 0 : keep);
}

QCoro::Task<> ReceiptsTable::generateEnglishReceipt(KVDonor donor, KVReceipt receipt)
{
    QList<KVReceipt> one; // a braced list inside co_await trips g++ 12
    one.append(std::move(receipt));
    co_await _generate(Document::english, std::move(donor), std::move(one));
}

QCoro::Task<> ReceiptsTable::generateAfrikaansReceipt(KVDonor donor, KVReceipt receipt)
{
    QList<KVReceipt> one; // a braced list inside co_await trips g++ 12
    one.append(std::move(receipt));
    co_await _generate(Document::afrikaans, std::move(donor), std::move(one));
}

QCoro::Task<> ReceiptsTable::generateTaxCertificate(KVDonor donor, KVReceipt receipt)
{
    QList<KVReceipt> one; // a braced list inside co_await trips g++ 12
    one.append(std::move(receipt));
    co_await _generate(Document::certificate, std::move(donor), std::move(one));
}

QCoro::Task<> ReceiptsTable::generateAnnualTaxCertificate(int taxYear)
{
    co_await _generate(Document::annualCertificate, _donor, receiptsOfTaxYear(_receiptStore->donorReceipts(), taxYear));
}

void ReceiptsTable::_closeSpinner()
{
    // One pop, and only of the spinner: never the screen below it.
    if (!LoadingSpinner::isShownOver(this))
        return;
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

QCoro::Task<> ReceiptsTable::_generate(Document document, KVDonor donor, QList<KVReceipt> receipts)
{
    QPointer<ReceiptsTable> self(this);
    const bool isReceipt = document == Document::english || document == Document::afrikaans;
    bool failed = false;
    QString reason; // what to fix in the donor's record, when that is why it failed
    try {
        LoadingSpinner::show(this);
        const auto& held = _clientStore->client();
        if (!held)
            throw std::runtime_error("no client signed in");
        const KVClient client = *held;
        QString file;
        switch (document) {
        case Document::english: {
            PDFDonorReceiptEnglish pdf;
            file = co_await pdf.generatePDF(client, donor, receipts.value(0));
            break;
        }
        case Document::afrikaans: {
            PDFDonorReceiptAfrikaans pdf;
            file = co_await pdf.generatePDF(client, donor, receipts.value(0));
            break;
        }
        case Document::certificate:
        case Document::annualCertificate: {
            PDFTaxCertificate pdf;
            file = co_await pdf.generatePDF(client, donor, receipts, document == Document::annualCertificate);
            break;
        }
        }
        if (!self)
            co_return;
        _closeSpinner();
        const bool hasLogo = client.logoFileName && !client.logoFileName->isEmpty();
        co_await DocumentOpener::openFileWithLogo(this, file, hasLogo);
    } catch (const CertificateDataError& e) {
        failed = true;
        reason = QString::fromStdString(e.what());
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        _closeSpinner();
        // Trying again cannot mend a record: then the dialog says what to change instead.
        const QString text = !reason.isEmpty() ? reason : isReceipt ? receiptFailedText : certificateFailedText;
        co_await Dialogs::alert(this, QStringLiteral("Error"), text);
        if (!self)
            co_return;
    }
    Q_EMIT actionFinished();
}

QCoro::Task<> ReceiptsTable::exportReceiptsToExcel()
{
    QPointer<ReceiptsTable> self(this);
    bool failed = false;
    LoadingSpinner::show(this);
    try {
        co_await ExcelExportFunctions::exportReceiptsToExcel(this, _donorStore->donors(), false,
                                                             _receiptStore->donorReceipts());
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    _closeSpinner();
    if (failed) {
        co_await Dialogs::alert(this, QStringLiteral("Error"), exportFailedText, QStringLiteral("OK"));
        if (!self)
            co_return;
    }
    Q_EMIT actionFinished();
}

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
        co_await self->_refresh();
}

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

QCoro::Task<> ReceiptsTable::_deleteReceipt(qint64 receiptId)
{
    const auto& client = _clientStore->client();
    if (!client || !client->clientIdHash)
        co_return;
    QPointer<ReceiptsTable> self(this);
    bool deleted = false;
    try {
        deleted = co_await _receiptStore->deleteReceipt(*client->clientIdHash, receiptId);
    } catch (...) {
        // The table keeps its rows; the request is not retried.
        if (self)
            FloatingMessage::show(self, RequestFailure::message(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    co_await Dialogs::alert(this, deleted ? QStringLiteral("Success") : QStringLiteral("Error"),
                            deleted ? QStringLiteral("Successfully deleted the receipt.")
                                    : QStringLiteral("Failed to deleted the receipt. Please try again."));
    if (self)
        co_await self->_refresh();
}
