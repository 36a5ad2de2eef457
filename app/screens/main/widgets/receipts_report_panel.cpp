/*
 * Turns a choice of one date or a from–to range into a receipts report. The date fields are
 * read-only and change only through _pickDate, and _updateFields redraws labels and fields from
 * _range, _fromDate and _toDate. Generate goes through _onGenerate, which checks the dates and
 * selects receipts from the stores' lists. It then starts _generateReceiptsReport without waiting;
 * that task builds the PDF, signals the outcome and opens the file if the panel still exists.
 */
#include "screens/main/widgets/receipts_report_panel.h"
#include "widgets/document_opener.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/pdf_receipts_report.h"
#include "screens/export_log.h"
#include "widgets/date_picker.h"
#include "widgets/dialogs.h"
#include "widgets/floating_message.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

const QString reportFailureText = QStringLiteral("The report could not be created. Please try again.");

// A date as 00:00 on that day, the form both the receipt selection and the display format take.
QDateTime midnight(const QDate& date)
{
    return QDateTime(date, QTime(0, 0));
}

QLineEdit* makeDateField(QWidget* parent, const QString& objectName)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    // Read-only, so the picker is the only way to set a date.
    field->setReadOnly(true);
    field->setPlaceholderText(QStringLiteral("yyyy/MM/dd"));
    field->setCursor(Qt::PointingHandCursor);
    return field;
}

} // namespace

ReceiptsReportPanel::ReceiptsReportPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("receipts_report_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 8);

    _rangeBox = new QCheckBox(QStringLiteral("Select date range?"), this);
    _rangeBox->setObjectName(QStringLiteral("receipts_report_range_check_box"));
    _rangeBox->setLayoutDirection(Qt::RightToLeft); // the text, then the box
    layout->addWidget(_rangeBox, 0, Qt::AlignLeft);

    _fromLabel = new QLabel(this);
    _fromLabel->setObjectName(QStringLiteral("receipts_report_from_date_label"));
    _fromField = makeDateField(this, QStringLiteral("receipts_report_from_date_field"));
    _fromLabel->setBuddy(_fromField);
    layout->addWidget(_fromLabel);
    layout->addWidget(_fromField);

    _toLabel = new QLabel(QStringLiteral("To Date"), this);
    _toLabel->setObjectName(QStringLiteral("receipts_report_to_date_label"));
    _toField = makeDateField(this, QStringLiteral("receipts_report_to_date_field"));
    _toLabel->setBuddy(_toField);
    layout->addWidget(_toLabel);
    layout->addWidget(_toField);

    _generate = new QPushButton(QStringLiteral("Generate report"), this);
    _generate->setObjectName(QStringLiteral("receipts_report_generate_button"));
    layout->addWidget(_generate);

    connect(_rangeBox, &QCheckBox::toggled, this, [this](bool on) { _setRange(on); });
    DatePicker::openOnActivation(_fromField, [this] { _pickDate(false); });
    DatePicker::openOnActivation(_toField, [this] { _pickDate(true); });
    connect(_generate, &QPushButton::clicked, this, [this] { _onGenerate(); });

    // Sets the first face: label "Date", empty fields, To hidden.
    _updateFields();
}

void ReceiptsReportPanel::reset()
{
    _range = false;
    _fromDate.reset();
    _toDate.reset();
    // Blocked so the toggled handler does not run again; the state has already been set directly
    // above.
    const QSignalBlocker blocker(_rangeBox);
    _rangeBox->setChecked(false);
    _updateFields();
}

void ReceiptsReportPanel::_setRange(bool on)
{
    _range = on;
    // Turning the range off drops the To date, so turning it back on starts with an empty one; the
    // From date is kept either way.
    if (!on) {
        _toDate.reset();
    }
    _updateFields();
}

void ReceiptsReportPanel::_updateFields()
{
    _fromLabel->setText(_range ? QStringLiteral("From Date") : QStringLiteral("Date"));
    // An unset date shows an empty field, leaving the placeholder visible.
    _fromField->setText(_fromDate ? DisplayFormats::dateTable(midnight(*_fromDate)) : QString());
    _toField->setText(_toDate ? DisplayFormats::dateTable(midnight(*_toDate)) : QString());
    _toLabel->setVisible(_range);
    _toField->setVisible(_range);
}

QCoro::Task<> ReceiptsReportPanel::_pickDate(bool toField)
{
    if (_picking) {
        co_return; // one picker at a time
    }
    _picking = true;
    QPointer<ReceiptsReportPanel> self(this);
    const QDate today = PDFHelper::today();
    // The picker opens on the field's current date, or on today when the field is empty.
    const std::optional<QDate> current = toField ? _toDate : _fromDate;

    // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
    const QString title = toField ? QStringLiteral("To Date") : _fromLabel->text();
    const std::optional<QDate> picked =
        co_await DatePicker::pick(this, title, current.value_or(today), QDate(1900, 1, 1), today);
    // The panel may be destroyed while the picker is open; then no member may be touched, not even
    // _picking.
    if (!self) {
        co_return;
    }
    _picking = false;
    if (!picked) {
        co_return; // closed without a pick
    }
    if (toField) {
        // A To pick that finishes after the range was switched off is dropped, since the field is
        // hidden then.
        if (_range) {
            _toDate = *picked;
        }
    } else {
        _fromDate = *picked;
    }
    _updateFields();
}

QList<KVReceipt> ReceiptsReportPanel::_processReceipts(const QDate& fromDate, const std::optional<QDate>& toDate) const
{
    // Both bounds go in as midnight; selectReceipts decides which receipts fall inside them.
    return PDFReceiptsReport::selectReceipts(Providers::receipt().clientReceipts(), midnight(fromDate),
                                             toDate ? std::optional<QDateTime>(midnight(*toDate)) : std::nullopt);
}

QCoro::Task<> ReceiptsReportPanel::_showErrorDialog()
{
    co_await Dialogs::alert(this, QStringLiteral("Error"),
                            QStringLiteral("The to date cannot be before the from date."));
}

QCoro::Task<> ReceiptsReportPanel::_showEmptyListDialog()
{
    co_await Dialogs::alert(this, QStringLiteral("No data"),
                            QStringLiteral("There are no receipts dated with the selected date(s)."));
}

QCoro::Task<> ReceiptsReportPanel::_onGenerate()
{
    // With no date chosen the button does nothing and shows no message.
    if (!_fromDate) {
        co_return;
    }
    const QDate from = *_fromDate;
    // The range flag on with "To Date" left empty is a single-day report.
    const std::optional<QDate> to = _range ? _toDate : std::nullopt;
    // Example: From the 10th and To the 5th of a month stops here with the error dialog; equal
    // dates go on.
    if (to && *to < from) {
        co_await _showErrorDialog();
        co_return;
    }
    // Selected before the report task starts, so an empty selection is caught here with a dialog
    // instead of producing an empty document.
    QList<KVReceipt> receipts = _processReceipts(from, to);
    if (receipts.isEmpty()) {
        co_await _showEmptyListDialog();
        co_return;
    }
    // Runs on its own: the button does not wait for the document.
    _generateReceiptsReport(from, to, std::move(receipts));
}

QCoro::Task<> ReceiptsReportPanel::_generateReceiptsReport(QDate fromDate, std::optional<QDate> toDate,
                                                           QList<KVReceipt> receipts)
{
    // The task outlives the click, so the panel may be destroyed during the build.
    QPointer<ReceiptsReportPanel> self(this);
    QString path;
    bool hasLogo = false;
    std::optional<QString> failure;
    try {
        const std::optional<KVClient>& held = Providers::client().client();
        if (!held) {
            // Thrown so that having no client takes the same failure path as a failed build.
            throw std::runtime_error("No client is signed in");
        }
        // Copied so the client stays valid across the await.
        const KVClient client = *held;
        // Kept for the opener after the await; an empty file name counts as no logo.
        hasLogo = client.logoFileName && !client.logoFileName->isEmpty();
        PDFReceiptsReport report;
        // Chosen before the co_await: GCC 12 destroys a temporary of a conditional inside one twice.
        const std::optional<QDateTime> to = toDate ? std::optional<QDateTime>(midnight(*toDate)) : std::nullopt;
        path = co_await report.generatePDF(midnight(fromDate), to, client, Providers::donor().donors(),
                                           std::move(receipts));
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Failures are reported only while the panel exists: the floating message appears on the
    // panel, and the reason is sent through reportFailed.
    if (failure) {
        if (self) {
            FloatingMessage::show(self.data(), reportFailureText);
            Q_EMIT self->reportFailed(*failure);
        }
        co_return;
    }
    if (!self) {
        co_return; // the drawer is gone: the report stays saved, nothing is opened
    }
    // The path is signalled and the export logged before the opener is awaited, so both happen
    // even if the panel goes away while the file opens.
    Q_EMIT reportSaved(path);
    ExportLog::record(this, QStringLiteral("receipts-report"));
    co_await DocumentOpener::openFileWithLogo(this, path, hasLogo);
}
