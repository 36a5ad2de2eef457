/*
 * Drives one yearly certificate run from a small form. setReceipts fills the year list, choosing a
 * year fills the summary and default folder, and Create starts createCertificates. That coroutine
 * fetches all donors, runs a TaxCertificateRun, records the created receipts with the service
 * through recordIssued, optionally calls mailCertificates, and ends with one dialog. _run and
 * _mailRun point at live run objects that the coroutines own; Cancel and the destructor reach them
 * only through these guarded pointers, and setRunning swaps the form between its idle and running
 * states.
 */
#include "screens/main/widgets/tax_certificates_panel.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "mail/mail_backend.h"
#include "mail/mail_error.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/tax_certificate_run.h"
#include "screens/screen_request.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

namespace {

// Pairs a label with its field: the buddy link ties them together, and the field takes the same
// text as its accessible name, so it is named even though label and field are separate widgets.
QLabel* fieldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

} // namespace

TaxCertificatesPanel::TaxCertificatesPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tax_certificates_panel"));
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    _year = new QComboBox(this);
    _year->setObjectName(QStringLiteral("tax_certificates_year"));
    grid->addWidget(fieldLabel(QStringLiteral("Tax year"), _year, this), 0, 0);
    grid->addWidget(_year, 0, 1, 1, 2);

    _summary = new QLabel(this);
    _summary->setObjectName(QStringLiteral("tax_certificates_summary"));
    grid->addWidget(_summary, 1, 1, 1, 2);

    _folder = new QLineEdit(this);
    _folder->setObjectName(QStringLiteral("tax_certificates_folder"));
    _change = new QPushButton(QStringLiteral("Change…"), this);
    _change->setObjectName(QStringLiteral("tax_certificates_change_folder"));
    grid->addWidget(fieldLabel(QStringLiteral("Folder"), _folder, this), 2, 0);
    grid->addWidget(_folder, 2, 1);
    grid->addWidget(_change, 2, 2);
    grid->setColumnStretch(1, 1);

    _replace = new QCheckBox(QStringLiteral("Replace certificates already in the folder"), this);
    _replace->setObjectName(QStringLiteral("tax_certificates_replace"));
    layout->addWidget(_replace);
    _mail = new QCheckBox(QStringLiteral("E-mail certificates to donors with an e-mail address"), this);
    _mail->setObjectName(QStringLiteral("tax_certificates_mail"));
    layout->addWidget(_mail);
    _sendAgain = new QCheckBox(QStringLiteral("Send again to everyone"), this);
    _sendAgain->setObjectName(QStringLiteral("tax_certificates_send_again"));
    // Starts disabled; the toggled connection below keeps it in step with the e-mail box, and
    // setRunning applies the same rule when a run ends.
    _sendAgain->setEnabled(false);
    layout->addWidget(_sendAgain);
    connect(_mail, &QCheckBox::toggled, _sendAgain, &QWidget::setEnabled);

    auto* actions = new QHBoxLayout;
    _create = new QPushButton(QStringLiteral("Create certificates"), this);
    _create->setObjectName(QStringLiteral("tax_certificates_create"));
    _create->setProperty("role", "raised");
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("tax_certificates_progress"));
    // QProgressBar replaces %v with the value and %m with the maximum: at 3 of 40 it reads "3 of
    // 40 donors". mailCertificates switches the word to "e-mailed" and restores this text at its
    // end.
    _progress->setFormat(QStringLiteral("%v of %m donors"));
    _progress->setAccessibleName(QStringLiteral("Progress"));
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("tax_certificates_cancel"));
    actions->addWidget(_progress, 1);
    actions->addWidget(_cancel);
    actions->addStretch(0);
    actions->addWidget(_create);
    layout->addLayout(actions);
    // Puts the form in its idle state at once: Create shown, progress bar and Cancel hidden.
    setRunning(false);

    // Also fires while setReceipts clears and refills the list, so the summary and folder follow
    // the first year added; the index -1 left by clear is ignored in yearChanged.
    connect(_year, &QComboBox::currentIndexChanged, this, [this] { yearChanged(); });
    connect(_change, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(_create, &QPushButton::clicked, this, [this] { createCertificates(); });
    // Asks whichever run is live to stop; a QPointer is null once its run object is gone, so a
    // finished run is skipped. Cancel is then disabled so one press is enough; the coroutine
    // restores the form itself when the run returns.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_run)
            _run->cancel();
        if (_mailRun)
            _mailRun->cancel();
        _cancel->setEnabled(false);
    });
}

// Only asks the runs to stop; the run objects belong to the coroutines, which find the panel gone
// through their QPointer checks and return without touching its widgets.
TaxCertificatesPanel::~TaxCertificatesPanel()
{
    if (_run)
        _run->cancel();
    if (_mailRun)
        _mailRun->cancel();
}

void TaxCertificatesPanel::setReceipts(QList<KVReceipt> receipts)
{
    _receipts = std::move(receipts);
    // Clearing selects index -1, which yearChanged ignores; the first addItem then selects year 0
    // of the list and fills the summary and folder.
    _year->clear();
    for (const int year : TaxCertificateRun::taxYears(_receipts))
        _year->addItem(TaxCertificateRun::yearLabel(year), year);
    // With no year, Create stays disabled and the summary says why; otherwise yearChanged has
    // already written it.
    _create->setEnabled(_year->count() > 0);
    if (_year->count() == 0)
        _summary->setText(QStringLiteral("There are no receipts yet."));
}

int TaxCertificatesPanel::selectedYear() const
{
    // The year number is stored as item data, while the shown text comes from yearLabel; with no
    // selection the data is invalid and toInt gives 0.
    return _year->currentData().toInt();
}

void TaxCertificatesPanel::yearChanged()
{
    if (_year->currentIndex() < 0)
        return;
    const int year = selectedYear();
    // One donor gives "1 donor gave … in this tax year", two or more the plural; the total is
    // formatted by amountTable.
    const auto summary = TaxCertificateRun::summary(_receipts, year);
    _summary->setText(QStringLiteral("%1 %2 gave %3 in this tax year")
                          .arg(summary.donorCount)
                          .arg(summary.donorCount == 1 ? QStringLiteral("donor") : QStringLiteral("donors"))
                          .arg(DisplayFormats::amountTable(summary.total)));
    try {
        // defaultFolder can throw; then the field is left empty, and createCertificates refuses to
        // start until a folder is typed or chosen.
        _folder->setText(TaxCertificateRun::defaultFolder(year));
    } catch (const std::exception&) {
        _folder->clear(); // no documents folder: the user picks one
    }
}

void TaxCertificatesPanel::chooseFolder()
{
    const QString folder = FilePicker::getExistingDirectory(this, QStringLiteral("Folder"), _folder->text());
    // An empty answer means the picker was cancelled, so the folder already shown stays.
    if (!folder.isEmpty())
        _folder->setText(folder);
}

void TaxCertificatesPanel::setRunning(bool running)
{
    _create->setVisible(!running);
    _progress->setVisible(running);
    _cancel->setVisible(running);
    _cancel->setEnabled(running);
    _year->setEnabled(!running);
    _folder->setEnabled(!running);
    _change->setEnabled(!running);
    _replace->setEnabled(!running);
    _mail->setEnabled(!running);
    // Send-again is enabled only when idle and only while mailing is checked, the same rule as the
    // toggled connection.
    _sendAgain->setEnabled(!running && _mail->isChecked());
}

// Gathers the receipt ids of rows whose status is created; other rows are not recorded. With none,
// it returns true without a request. A missing client or hash, or any exception from the request,
// gives false, which createCertificates reports as certificates made but not recorded.
QCoro::Task<bool> TaxCertificatesPanel::recordIssued(const TaxCertificateRun::Result& result)
{
    const auto& client = Providers::client().client();
    QList<qint64> ids;
    for (const auto& row : result.rows) {
        if (row.status == TaxCertificateRun::Status::created)
            ids += row.receiptIds;
    }
    if (ids.isEmpty())
        co_return true;
    if (!client || !client->clientIdHash)
        co_return false;
    try {
        co_return co_await Providers::receipt().recordIssue(*client->clientIdHash, ids,
                                                            QStringLiteral("certificate-yearly"));
    } catch (...) {
        co_return false; // the request's log line has the cause
    }
}

QCoro::Task<> TaxCertificatesPanel::createCertificates()
{
    // The dialog may close, destroying the panel, during any co_await below; each resumption
    // checks self before touching a widget.
    QPointer<TaxCertificatesPanel> self(this);
    const auto& client = Providers::client().client();
    // A non-null _run means a run is already going, so a second press does not start another one.
    if (!client || !client->clientIdHash || _year->count() == 0 || _run)
        co_return;
    const QString folder = _folder->text().trimmed();
    if (folder.isEmpty()) {
        co_await Dialogs::alert(this, QStringLiteral("Error"), QStringLiteral("Choose a folder for the certificates."));
        co_return;
    }
    setRunning(true);
    // A range of 0 to 0 shows a busy bar until the first progress signal sets the real count.
    _progress->setRange(0, 0);

    DonorProvider* store = &Providers::donor();
    ScreenReply<QList<KVDonor>> donors = co_await ScreenRequest::forClient(
        this, [store](const QString& clientIdHash) { return store->getAllDonors(clientIdHash); });
    // Only a failed reply restores the form; a reply that is empty without failing returns at once
    // and leaves the widgets as they are.
    if (!donors) {
        if (donors.failed())
            setRunning(false);
        co_return;
    }

    // The run belongs to this coroutine, not to the panel: closing the dialog cancels it, and
    // the certificates already being made are finished and listed in the register.
    auto run = std::make_unique<TaxCertificateRun>(*client, std::move(*donors), _receipts, selectedYear(), folder,
                                                   _replace->isChecked());
    // _run is a non-owning guarded pointer; the unique_ptr in this frame keeps the run alive until
    // the coroutine ends.
    _run = run.get();
    // The connection's context is the panel, so it is dropped if the panel is destroyed while the
    // run still reports progress.
    connect(run.get(), &TaxCertificateRun::progress, this, [this](int done, int total) {
        _progress->setRange(0, total);
        _progress->setValue(done);
    });
    TaxCertificateRun::Result result;
    QString failure;
    try {
        // An exception becomes the failure text, and result stays default-constructed.
        result = co_await run->run();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // With the panel gone, nothing more happens here; the run is destroyed when this frame ends.
    if (!self)
        co_return;
    _run = nullptr;
    // The || skips recordIssued after a failure and counts it as recorded, so the failure dialog
    // shows instead of the recording error.
    const bool recorded = !failure.isEmpty() || co_await recordIssued(result);
    if (!self)
        co_return;
    QString mailed;
    // Mailing runs only after a whole, recorded, uncancelled run, and only when the e-mail box is
    // checked.
    if (recorded && failure.isEmpty() && _mail->isChecked() && !result.cancelled) {
        mailed = co_await mailCertificates(*client, result, selectedYear(), folder);
        if (!self)
            co_return;
    }
    setRunning(false);
    // Exactly one dialog is shown: a recording error first, else a run failure, else the summary
    // with the failures and the mail lines appended.
    if (!recorded) {
        co_await Dialogs::alert(this, QStringLiteral("Error"),
                                QStringLiteral("The certificates were made, but the server could not record them as "
                                               "issued. Please run again."));
    } else if (!failure.isEmpty()) {
        co_await Dialogs::alert(this, QStringLiteral("Error"),
                                QStringLiteral("The certificates could not be created: %1").arg(failure));
    } else {
        // Each failed donor with what to fix, so the user can mend the records and run again.
        QString text = TaxCertificateRun::summaryText(result);
        const QStringList failures = TaxCertificateRun::failureLines(result);
        if (!failures.isEmpty())
            text += QStringLiteral("\n\n") + failures.join(QLatin1Char('\n'));
        if (!mailed.isEmpty())
            text += QStringLiteral("\n\n") + mailed;
        // A true answer opens the folder the certificates were written to.
        const bool open = co_await Dialogs::choose(this, QStringLiteral("Tax certificates"), text,
                                                   QStringLiteral("Close"), QStringLiteral("Open folder"));
        if (open)
            FileOpener::open(folder);
    }
    // runFinished is emitted after errors too, once the dialog has closed, as long as the panel
    // still exists.
    if (self)
        Q_EMIT runFinished();
}

// The arguments are taken by value, so the coroutine frame holds its own copies across every
// co_await, even after the caller's variables are gone.
QCoro::Task<QString> TaxCertificatesPanel::mailCertificates(KVClient client, TaxCertificateRun::Result made,
                                                            int taxYear, QString folder)
{
    QPointer<TaxCertificatesPanel> self(this);
    const QString token = client.clientIdHash.value_or(QString());
    // The backend belongs to this coroutine, so that the records still go out after the panel closed.
    auto backend = std::make_shared<MailBackend>();
    // Read before the first co_await, because after it the panel may no longer exist.
    const bool sendAgain = _sendAgain->isChecked();
    MailSettings settings;
    QSet<qint64> sentDonorIds;
    try {
        settings = co_await backend->getSendSettings(token);
        // With send-again the service's sent list is not fetched and stays empty, so no donor is
        // marked as already sent.
        if (!sendAgain)
            sentDonorIds = co_await backend->certificatesSent(token, taxYear);
    } catch (const MailError& e) {
        co_return QStringLiteral("No certificate was e-mailed: %1").arg(e.message());
    } catch (...) {
        co_return QStringLiteral("No certificate was e-mailed: %1")
            .arg(RequestFailure::message(std::current_exception()));
    }
    // An empty string here is never shown: createCertificates checks self as soon as this returns.
    if (!self)
        co_return QString();

    QList<CertificateMailRun::Item> items;
    QSet<qint64> sentNumbers;
    for (const auto& certificate : TaxCertificateRun::certificatesInFolder(made, _receipts, taxYear, folder)) {
        items.append({certificate.donor, certificate.path, certificate.receiptNumber});
        // Donors are matched by id and marked by number: a donor whose id is in the service's sent
        // set has its donorNumber passed to setAlreadySent; a donor with no id is looked up as -1.
        if (sentDonorIds.contains(certificate.donor.donorId.value_or(-1)))
            sentNumbers.insert(certificate.donor.donorNumber);
    }
    auto run = std::make_unique<CertificateMailRun>(settings, client, items, taxYear, folder, sendAgain);
    run->setAlreadySent(sentNumbers);
    _mailRun = run.get();
    // The bar starts at 0 of the item count; the run's progress signal may replace both numbers.
    _progress->setRange(0, int(items.size()));
    _progress->setValue(0);
    _progress->setFormat(QStringLiteral("%v of %m e-mailed"));
    // Cancel may have been disabled by a press during recording; enabling it again lets this run
    // be stopped.
    _cancel->setEnabled(true);
    connect(run.get(), &CertificateMailRun::progress, this, [this](int done, int total) {
        _progress->setRange(0, total);
        _progress->setValue(done);
    });
    // Each send is recorded with the service as it happens; the summary waits for the records.
    auto unrecorded = std::make_shared<int>(0);
    auto pending = std::make_shared<std::vector<QCoro::Task<>>>();
    // The connection's context is the run, not the panel, so sends are still recorded after the
    // panel has closed; the = capture copies items, backend, token and taxYear into the handler.
    connect(run.get(), &CertificateMailRun::sent, run.get(), [=](int item, const SentMailLog::Entry& entry) {
        MailBackend::SentEntry sent;
        sent.donorId = items[item].donor.donorId.value_or(0);
        sent.document = QStringLiteral("certificate");
        sent.taxYear = taxYear;
        sent.address = entry.address;
        sent.sentAt = entry.time;
        sent.reply = entry.reply;
        sent.messageId = entry.messageId;
        // The coroutine lambda receives its data as parameters, not captures: parameters are
        // copied into the coroutine frame, whereas the captures of this temporary lambda would be
        // destroyed when the call expression ends, before the task runs on.
        pending->push_back([](std::shared_ptr<MailBackend> backend, QString token, MailBackend::SentEntry sent,
                              std::shared_ptr<int> unrecorded) -> QCoro::Task<> {
            try {
                co_await backend->recordSent(token, sent);
            } catch (...) {
                // A failed record is counted, not thrown, so one failure does not stop the others.
                ++*unrecorded; // sent-mail.json in the folder still holds it
            }
        }(backend, token, sent, unrecorded));
    });
    CertificateMailRun::Result result;
    QString failure;
    try {
        result = co_await run->run();
    } catch (const MailError& e) {
        failure = e.message();
    }
    // Every send was announced before the run's result arrived (both were queued from its worker).
    QObject::disconnect(run.get(), &CertificateMailRun::sent, nullptr, nullptr);
    // Awaits every recording task in order, so the unrecorded count is final before the summary is
    // written.
    for (QCoro::Task<>& task : *pending)
        co_await std::move(task);
    // A run failure is reported only after its records have been awaited.
    if (!failure.isEmpty())
        co_return QStringLiteral("No certificate was e-mailed: %1").arg(failure);

    QStringList lines{CertificateMailRun::summaryText(result)};
    // A stop reason adds a line telling the user to run again once the cause is mended.
    if (!result.stopReason.isEmpty())
        lines << QStringLiteral("The e-mail stopped: %1 Run again once it is mended: nobody is sent a certificate "
                                "twice.")
                     .arg(result.stopReason);
    // Three failed records, for example, give "3 sent certificates could not be recorded with the
    // server; …".
    if (*unrecorded > 0)
        lines << QStringLiteral("%1 sent certificates could not be recorded with the server; sent-mail.json in the "
                                "folder holds them.")
                     .arg(*unrecorded);
    QStringList failed, noAddress;
    // Failed rows are listed with the donor number, the trimmed address and the reason; rows
    // without an address are listed with the certificate's file name for printing.
    for (const auto& row : result.rows) {
        if (row.status == CertificateMailRun::Status::failed)
            failed << QStringLiteral("Donor %1 (%2): %3")
                          .arg(row.donor.donorNumber)
                          .arg(row.donor.donorEmailAddress.trimmed(), row.reason);
        else if (row.status == CertificateMailRun::Status::noAddress)
            noAddress << QStringLiteral("Donor %1: %2")
                             .arg(row.donor.donorNumber)
                             .arg(QFileInfo(row.certificatePath).fileName());
    }
    if (!failed.isEmpty())
        lines << QStringLiteral("Not sent:") << failed;
    if (!noAddress.isEmpty())
        lines << QStringLiteral("Without an e-mail address, to print:") << noAddress;
    // The pointer and the bar's text are reset only while the panel exists; the text goes back to
    // counting donors for the next run.
    if (self) {
        _mailRun = nullptr;
        _progress->setFormat(QStringLiteral("%v of %m donors"));
    }
    co_return lines.join(QLatin1Char('\n'));
}
