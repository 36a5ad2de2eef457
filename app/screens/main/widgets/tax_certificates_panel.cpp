#include "screens/main/widgets/tax_certificates_panel.h"

#include "classes/display_formats.h"
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "core/nv_network.h"
#include "main_providers.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/tax_certificate_run.h"
#include "screens/screen_request.h"
#include "widgets/dialogs.h"
#include "widgets/file_opener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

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

    auto* actions = new QHBoxLayout;
    _create = new QPushButton(QStringLiteral("Create certificates"), this);
    _create->setObjectName(QStringLiteral("tax_certificates_create"));
    _create->setProperty("role", "raised");
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("tax_certificates_progress"));
    _progress->setFormat(QStringLiteral("%v of %m donors"));
    _progress->setAccessibleName(QStringLiteral("Progress"));
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("tax_certificates_cancel"));
    actions->addWidget(_progress, 1);
    actions->addWidget(_cancel);
    actions->addStretch(0);
    actions->addWidget(_create);
    layout->addLayout(actions);
    setRunning(false);

    connect(_year, &QComboBox::currentIndexChanged, this, [this] { yearChanged(); });
    connect(_change, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(_create, &QPushButton::clicked, this, [this] { createCertificates(); });
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_run)
            _run->cancel();
        _cancel->setEnabled(false);
    });
}

TaxCertificatesPanel::~TaxCertificatesPanel()
{
    if (_run)
        _run->cancel();
}

void TaxCertificatesPanel::setReceipts(QList<KVReceipt> receipts)
{
    _receipts = std::move(receipts);
    _year->clear();
    for (const int year : TaxCertificateRun::taxYears(_receipts))
        _year->addItem(TaxCertificateRun::yearLabel(year), year);
    _create->setEnabled(_year->count() > 0);
    if (_year->count() == 0)
        _summary->setText(QStringLiteral("There are no receipts yet."));
}

int TaxCertificatesPanel::selectedYear() const
{
    return _year->currentData().toInt();
}

void TaxCertificatesPanel::yearChanged()
{
    if (_year->currentIndex() < 0)
        return;
    const int year = selectedYear();
    const auto summary = TaxCertificateRun::summary(_receipts, year);
    _summary->setText(QStringLiteral("%1 %2 gave %3 in this tax year")
                          .arg(summary.donorCount)
                          .arg(summary.donorCount == 1 ? QStringLiteral("donor") : QStringLiteral("donors"))
                          .arg(DisplayFormats::amountTable(summary.total)));
    try {
        _folder->setText(TaxCertificateRun::defaultFolder(year));
    } catch (const std::exception&) {
        _folder->clear(); // no documents folder: the user picks one
    }
}

void TaxCertificatesPanel::chooseFolder()
{
    const QString folder = FilePicker::getExistingDirectory(this, QStringLiteral("Folder"), _folder->text());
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
}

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
    QPointer<TaxCertificatesPanel> self(this);
    const auto& client = Providers::client().client();
    if (!client || !client->clientIdHash || _year->count() == 0 || _run)
        co_return;
    const QString folder = _folder->text().trimmed();
    if (folder.isEmpty()) {
        co_await Dialogs::alert(this, QStringLiteral("Error"), QStringLiteral("Choose a folder for the certificates."));
        co_return;
    }
    setRunning(true);
    _progress->setRange(0, 0);

    DonorProvider* store = &Providers::donor();
    ScreenReply<QList<KVDonor>> donors = co_await ScreenRequest::forClient(
        this, [store](const QString& clientIdHash) { return store->getAllDonors(clientIdHash); });
    if (!donors) {
        if (donors.failed())
            setRunning(false);
        co_return;
    }

    // The run belongs to this coroutine, not to the panel: closing the dialog cancels it, and
    // the certificates already being made are finished and listed in the register.
    auto run = std::make_unique<TaxCertificateRun>(*client, std::move(*donors), _receipts, selectedYear(), folder,
                                                   _replace->isChecked());
    _run = run.get();
    connect(run.get(), &TaxCertificateRun::progress, this, [this](int done, int total) {
        _progress->setRange(0, total);
        _progress->setValue(done);
    });
    TaxCertificateRun::Result result;
    QString failure;
    try {
        result = co_await run->run();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (!self)
        co_return;
    _run = nullptr;
    const bool recorded = !failure.isEmpty() || co_await recordIssued(result);
    if (!self)
        co_return;
    setRunning(false);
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
        const bool open = co_await Dialogs::choose(this, QStringLiteral("Tax certificates"), text,
                                                   QStringLiteral("Close"), QStringLiteral("Open folder"));
        if (open)
            FileOpener::open(folder);
    }
    if (self)
        Q_EMIT runFinished();
}
