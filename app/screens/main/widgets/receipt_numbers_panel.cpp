/*
 * Lists receipt-number findings for a date range chosen in two date fields. The constructor sets
 * the fields to the tax year so far and runs check once, so the list is filled when the dialog
 * opens. Check reruns it on the receipts and donors given at construction, which this panel does
 * not reload.
 */
#include "screens/main/widgets/receipt_numbers_panel.h"

#include "classes/receipt_numbers.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"

#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ReceiptNumbersPanel::ReceiptNumbersPanel(QList<KVReceipt> receipts, QList<KVDonorRedacted> donors, QWidget* parent)
    : QWidget(parent), _receipts(std::move(receipts)), _donors(std::move(donors))
{
    setObjectName(QStringLiteral("receipt_numbers_panel"));
    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The tax year so far, as an auditor asks for it first.
    const QDate today = PDFHelper::today();
    // From starts on 1 March of the year getTaxYear gives for today; To starts on today.
    const QDate start(PDFTaxCertificateHelper::getTaxYear(today), 3, 1);
    const auto dateField = [this](const QString& name, const QDate& date) {
        auto* field = new QDateEdit(date, this);
        field->setObjectName(name);
        field->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        field->setCalendarPopup(true);
        return field;
    };
    _from = dateField(QStringLiteral("receipt_numbers_from"), start);
    _to = dateField(QStringLiteral("receipt_numbers_to"), today);
    auto* fromLabel = new QLabel(QStringLiteral("From"), this);
    auto* toLabel = new QLabel(QStringLiteral("To"), this);
    fromLabel->setBuddy(_from);
    toLabel->setBuddy(_to);
    // The label texts double as the fields' accessible names.
    _from->setAccessibleName(fromLabel->text());
    _to->setAccessibleName(toLabel->text());
    auto* checkButton = new QPushButton(QStringLiteral("Check"), this);
    checkButton->setObjectName(QStringLiteral("receipt_numbers_check"));
    // Default, so pressing Enter in the dialog reruns the check.
    checkButton->setDefault(true);
    grid->addWidget(fromLabel, 0, 0);
    grid->addWidget(_from, 0, 1);
    grid->addWidget(toLabel, 0, 2);
    grid->addWidget(_to, 0, 3);
    grid->addWidget(checkButton, 0, 4);
    column->addLayout(grid);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("receipt_numbers_list"));
    _list->setAccessibleName(QStringLiteral("Receipt numbers"));
    _list->setWordWrap(true);
    _list->setMinimumSize(600, 280);
    column->addWidget(_list, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("receipt_numbers_close"));
    column->addWidget(close, 0, Qt::AlignRight);
    connect(checkButton, &QPushButton::clicked, this, &ReceiptNumbersPanel::check);
    // Closes only when the panel sits in a QDialog; in any other window the button does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->accept();
    });
    // Called last, once both date fields and the list exist.
    check();
}

void ReceiptNumbersPanel::check()
{
    // Cleared first so each run replaces the previous lines, including an earlier error message.
    _list->clear();
    // Equal dates pass, so a one-day range is allowed.
    if (_from->date() > _to->date()) {
        _list->addItem(QStringLiteral("The first date is after the last: choose a From date before the To date."));
        return;
    }
    // Maps donor id to donor number; if two entries share an id, the later one wins, because
    // insert replaces.
    QHash<qint64, qint64> numberOf;
    for (const KVDonorRedacted& d : std::as_const(_donors))
        numberOf.insert(d.donorId, d.donorNumber);
    _list->addItems(ReceiptNumbers::lines(ReceiptNumbers::check(_receipts, numberOf, _from->date(), _to->date()),
                                          QStringLiteral("No receipts are dated in this range.")));
}
