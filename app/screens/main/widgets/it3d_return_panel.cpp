/*
 * Lets the user pick a tax period, check it for an IT3(d) return, and then write the return file
 * or a workbook. check reads every donor and receipt, runs It3dReadiness::check, and keeps the
 * input in _checked and the problems found in _problems. Writing the return needs a check that
 * found no problems, while the workbook needs only a check. Changing the period clears both, and
 * setBusy derives every button's enabled state from _busy, _checked, _problems and the selected
 * row.
 */
#include "screens/main/widgets/it3d_return_panel.h"

#include "classes/display_formats.h"
#include "classes/helper/excel_export_functions.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "constants_network.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "screens/export_log.h"
#include "screens/screen_request.h"
#include "theme/input_decorations.h"
#include "widgets/dialogs.h"
#include "widgets/document_opener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <exception>

namespace {

// A period in the drop-down: the year its tax year ends, twice over, plus one for the first half.
int periodKey(int endYear, bool firstHalf)
{
    // For example, the year ending 2025 gives key 4050 and its first half 4051. selectedPeriod
    // reads the parity for the half and divides by 2 for the year.
    return endYear * 2 + (firstHalf ? 1 : 0);
}

QString periodText(int endYear, bool firstHalf)
{
    const QString year = QStringLiteral("%1 / %2").arg(endYear - 1).arg(endYear);
    // endYear 2025 gives "2024 / 2025 tax year (March 2024 to February 2025)" and "2024 / 2025,
    // first half (March to August 2024)".
    return firstHalf ? QStringLiteral("%1, first half (March to August %2)").arg(year).arg(endYear - 1)
                     : QStringLiteral("%1 tax year (March %2 to February %3)").arg(year).arg(endYear - 1).arg(endYear);
}

} // namespace

It3dReturnPanel::It3dReturnPanel(const QList<KVReceipt>& receipts, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("it3d_return_panel"));
    auto* column = new QVBoxLayout(this);

    // The tax years of the receipts and the current one, newest first; by default the newest
    // that has ended, as the return is due after the year.
    const QDate today = PDFHelper::today();
    // currentEnd is the year in which the current tax year ends, and currentEnd - 1 ends the year
    // before it.
    const int currentEnd = PDFTaxCertificateHelper::getTaxYear(today) + 1;
    // The set keeps each end year only once, however many receipts fall in it. It holds the
    // current year and the one before even without receipts.
    QSet<int> years{currentEnd, currentEnd - 1};
    for (const KVReceipt& r : receipts)
        years.insert(PDFTaxCertificateHelper::getTaxYear(r.receiptDate) + 1);
    QList<int> ends = years.values();
    // A QSet has no order, so the years are sorted newest first for the drop-down.
    std::sort(ends.begin(), ends.end(), std::greater<>());

    auto* grid = new QGridLayout;
    auto* periodLabel = new QLabel(QStringLiteral("Period"), this);
    _period = new QComboBox(this);
    _period->setObjectName(QStringLiteral("it3d_period_dropdown"));
    _period->setAccessibleName(periodLabel->text());
    applyDecoration(_period, FieldDecoration::dropdownFormFieldDecoration);
    periodLabel->setBuddy(_period);
    // Each year gives two entries: the whole tax year first, then its first half.
    for (const int end : ends) {
        _period->addItem(periodText(end, false), periodKey(end, false));
        _period->addItem(periodText(end, true), periodKey(end, true));
    }
    const int ended = _period->findData(periodKey(currentEnd - 1, false));
    if (ended >= 0)
        _period->setCurrentIndex(ended);
    _checkButton = new QPushButton(QStringLiteral("Check"), this);
    _checkButton->setObjectName(QStringLiteral("it3d_check_button"));
    _checkButton->setDefault(true);
    grid->addWidget(periodLabel, 0, 0);
    grid->addWidget(_period, 0, 1);
    grid->addWidget(_checkButton, 0, 2);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    _summary = new QLabel(QStringLiteral("Choose the period and check it."), this);
    _summary->setObjectName(QStringLiteral("it3d_summary"));
    _summary->setWordWrap(true);
    _summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_summary);

    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("it3d_problem_list"));
    _list->setAccessibleName(QStringLiteral("What blocks the return"));
    _list->setWordWrap(true);
    _list->setMinimumSize(640, 260);
    column->addWidget(_list, 1);

    _live = new QCheckBox(QStringLiteral("Live submission (otherwise a test file)"), this);
    _live->setObjectName(QStringLiteral("it3d_live_check_box"));
    column->addWidget(_live);

    auto* buttons = new QHBoxLayout;
    _openDonor = new QPushButton(QStringLiteral("Open donor"), this);
    _openDonor->setObjectName(QStringLiteral("it3d_open_donor_button"));
    _workbook = new QPushButton(QStringLiteral("Workbook for the accountant"), this);
    _workbook->setObjectName(QStringLiteral("it3d_workbook_button"));
    _write = new QPushButton(QStringLiteral("Write the return"), this);
    _write->setObjectName(QStringLiteral("it3d_write_button"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("it3d_close_button"));
    // Turning off auto-default keeps Enter on Check, which is the default button, whichever of
    // these buttons has focus.
    for (QPushButton* b : {_openDonor, _workbook, _write, close})
        b->setAutoDefault(false);
    buttons->addWidget(_openDonor);
    buttons->addStretch(1);
    buttons->addWidget(_workbook);
    buttons->addWidget(_write);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // Before any check, this leaves only Check and the period drop-down enabled.
    setBusy(false);

    connect(_checkButton, &QPushButton::clicked, this, [this] { check(); });
    // A result belongs to the period it was checked for.
    connect(_period, &QComboBox::currentIndexChanged, this, [this] {
        _checked.reset();
        _problems.clear();
        _list->clear();
        _summary->setText(QStringLiteral("Choose the period and check it."));
        setBusy(false);
    });
    // Moving to another row re-evaluates whether Open donor applies, and the busy state is left as
    // it is.
    connect(_list, &QListWidget::currentRowChanged, this, [this] { setBusy(_busy); });
    // Enter or a double-click on a problem acts like Open donor. Clicking a disabled button does
    // nothing.
    connect(_list, &QListWidget::itemActivated, _openDonor, &QPushButton::click);
    connect(_openDonor, &QPushButton::clicked, this, [this] {
        const int row = _list->currentRow();
        // Only a problem that names a donor can be opened.
        if (!_checked || row < 0 || row >= _problems.size() || !_problems[row].donorId)
            return;
        // The donor is looked up among the donors read by the last check, and the first one with a
        // matching id is opened. If none matches, nothing happens.
        for (const KVDonor& donor : std::as_const(_checked->donors)) {
            if (donor.donorId == _problems[row].donorId) {
                Q_EMIT openDonor(donor);
                if (auto* dialog = qobject_cast<QDialog*>(window()))
                    dialog->accept();
                return;
            }
        }
    });
    connect(_workbook, &QPushButton::clicked, this, [this] { writeWorkbook(); });
    connect(_write, &QPushButton::clicked, this, [this] { writeReturn(); });
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->accept();
    });
}

It3dPeriod It3dReturnPanel::selectedPeriod() const
{
    // For example, key 4051 is odd, so it gives the first half of the year ending 2025.
    const int key = _period->currentData().toInt();
    return key % 2 ? It3dPeriod::firstHalf(key / 2) : It3dPeriod::taxYear(key / 2);
}

void It3dReturnPanel::setBusy(bool busy)
{
    _busy = busy;
    _checkButton->setEnabled(!busy);
    _period->setEnabled(!busy);
    const int row = _list->currentRow();
    // Open donor needs a selected row whose problem carries a donor id.
    _openDonor->setEnabled(!busy && row >= 0 && row < _problems.size() && _problems[row].donorId.has_value());
    _workbook->setEnabled(!busy && _checked.has_value());
    // Writing needs a check that found nothing blocking the return.
    _write->setEnabled(!busy && _checked.has_value() && _problems.isEmpty());
}

QCoro::Task<> It3dReturnPanel::check()
{
    QPointer<It3dReturnPanel> self(this);
    const auto& client = Providers::client().client();
    // Returns at once while another action runs or when no client is signed in.
    if (_busy || !client)
        co_return;
    // The client is copied before any await, so the result belongs to the client that was signed
    // in when the check started.
    const KVClient signedIn = *client;
    setBusy(true);
    _summary->setText(QStringLiteral("Reading every donor and receipt…"));
    // Closed meanwhile only when the application quits.
    const QPointer<DonorProvider> donors = &Providers::donor();
    const QPointer<ReceiptProvider> receipts = &Providers::receipt();
    // Named: g++ 12 destroys a lambda temporary of an awaited call twice.
    const auto read = [donors, receipts](const QString& clientIdHash) -> QCoro::Task<QList<KVDonor>> {
        QList<KVDonor> all = co_await donors->getAllDonors(clientIdHash);
        if (receipts)
            co_await receipts->getAllReceiptsForClient(clientIdHash);
        co_return all;
    };
    ScreenReply<QList<KVDonor>> all = co_await ScreenRequest::forClient(this, read);
    // The panel may be destroyed while the read is awaited, so no member is touched unless self is
    // still set.
    if (!self)
        co_return;
    // The read also counts as failed when the receipt provider is gone.
    if (!all || !receipts) {
        _summary->setText(QStringLiteral("The donors could not be read. Check the connection and choose Check again."));
        setBusy(false);
        co_return;
    }
    It3dInput in;
    in.client = signedIn;
    in.period = selectedPeriod();
    in.donors = std::move(*all);
    in.receipts = receipts->clientReceipts();
    // The problems are computed before in is moved into _checked.
    _problems = It3dReadiness::check(in);
    _checked = std::move(in);
    // Must follow the assignment to _checked, because show dereferences it.
    show(_problems);
    setBusy(false);
}

void It3dReturnPanel::show(const QList<It3dProblem>& problems)
{
    _list->clear();
    for (const It3dProblem& p : problems) {
        auto* item = new QListWidgetItem(p.subject + QStringLiteral(": ") + p.message, _list);
        item->setToolTip(p.donorId ? QStringLiteral("Enter or \"Open donor\" opens the donor") : QString());
    }
    // The totals come from the receipts the return would report. Three receipts from two donors,
    // for example, give "2 donors, 3 receipts".
    const QList<KVReceipt> reported = It3dReturn::reportedReceipts(*_checked);
    QSet<qint64> donorIds;
    Money total;
    for (const KVReceipt& r : reported) {
        donorIds.insert(r.donorId);
        total += r.receiptAmount;
    }
    // Problems take precedence. Next, with no reported receipt, the return is a null declaration;
    // otherwise the totals are shown.
    if (!problems.isEmpty()) {
        _summary->setText(
            QStringLiteral("%1 %2 the return. Correct them (\"Open donor\", or Profile for the "
                           "organisation's settings) and check again.")
                .arg(problems.size())
                .arg(problems.size() == 1 ? QStringLiteral("thing blocks") : QStringLiteral("things block")));
    } else if (reported.isEmpty()) {
        _summary->setText(
            QStringLiteral("No certificate was issued in this period: the return is a null declaration."));
    } else {
        _summary->setText(QStringLiteral("Nothing blocks the return: %1 donors, %2 receipts, %3 in total.")
                              .arg(donorIds.size())
                              .arg(reported.size())
                              .arg(DisplayFormats::amountTable(total)));
    }
}

It3dInput It3dReturnPanel::input() const
{
    // Starts from the checked input, so callers must have a check; each call sets its own time and
    // a new file id.
    It3dInput in = *_checked;
    in.live = _live->isChecked();
    in.createdAt = QDateTime::currentDateTime();
    in.uniqueFileId = It3dReturn::newUniqueFileId(); // a new one for every file written
    const auto& settings = ConstantsNetwork::instance().envVars;
    // The version is empty when the environment settings are not loaded.
    in.sourceSystemVersion = settings ? settings->version : QString();
    return in;
}

QCoro::Task<> It3dReturnPanel::writeReturn()
{
    // The same conditions that enable the button are tested again, because the task can also be
    // reached while the button state is out of date.
    if (_busy || !_checked || !_problems.isEmpty())
        co_return;
    QPointer<It3dReturnPanel> self(this);
    setBusy(true);
    const It3dInput in = input();
    // The file contents are built before saving, and only the save is awaited and can fail.
    const It3dFile file = It3dReturn::write(in);
    QString path;
    QString failure;
    try {
        path = co_await PDFHelper::saveBytes(file.fileName, file.bytes);
    } catch (const std::exception& e) {
        // The exception's message is kept for the error dialog.
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // The buttons are enabled again before any dialog, so the user can retry after a failed save.
    setBusy(false);
    if (!failure.isEmpty()) {
        co_await Dialogs::alert(this, QStringLiteral("Error"),
                                QStringLiteral("The return could not be saved: %1").arg(failure));
        co_return;
    }
    // A return is logged only after it has been saved.
    co_await ExportLog::record(this, QStringLiteral("it3d-return"));
    if (!self)
        co_return;
    const QString kind = in.live ? QStringLiteral("live submission") : QStringLiteral("test file");
    // With no receipts, the text names a null declaration. Otherwise it gives the donor count, the
    // receipt count and the total.
    const QString text = file.receiptCount == 0
                             ? QStringLiteral("The null declaration (%1) was saved as:\n%2").arg(kind, path)
                             : QStringLiteral("The return (%1) of %2 donors and %3 receipts, %4 in total, was saved "
                                              "as:\n%5")
                                   .arg(kind)
                                   .arg(file.donorCount)
                                   .arg(file.receiptCount)
                                   .arg(DisplayFormats::amountTable(file.total), path);
    co_await Dialogs::alert(this, QStringLiteral("Return written"), text);
}

QCoro::Task<> It3dReturnPanel::writeWorkbook()
{
    if (_busy || !_checked)
        co_return;
    QPointer<It3dReturnPanel> self(this);
    setBusy(true);
    const It3dInput in = input();
    // The return file goes into the workbook only when nothing blocks it; otherwise the workbook
    // gets the problems without a file.
    const std::optional<It3dFile> file =
        _problems.isEmpty() ? std::optional<It3dFile>(It3dReturn::write(in)) : std::nullopt;
    bool saved = true;
    try {
        co_await ExcelExportFunctions::exportIt3dToExcel(this, in.period, _problems, file);
    } catch (...) {
        // Any exception from the export counts as a failed save and leads to the dialog below.
        saved = false;
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!saved) {
        co_await Dialogs::alert(this, QStringLiteral("Error"),
                                QStringLiteral("The workbook could not be saved. Close it if it is open in a "
                                               "spreadsheet program and try again."));
        co_return;
    }
    // The workbook is logged only once it has been saved.
    co_await ExportLog::record(this, QStringLiteral("it3d-workbook"));
}
