// The receipt form against the real dms-server: the suggested number, the amount's filters
// and the exact amount sent, the duplicate number per donor, edit mode, the date picker's
// limits, a blank description, the keyboard order and names, and answers of the service that
// are no success (from the scripted server) keeping the form with an "Error" dialog.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_receipt.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "donor_seed.h"
#include "main_providers.h"
#include "nv_helper.h"
#include "screens/receipts/receipt_edit_screen.h"
#include "scripted_http_server.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "theme/multi_line_field.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QUrlQuery>

using donor_seed::Seed;

namespace {

// Valid only once a client is signed in: by the login in initTestCase, or by signInAs in the
// scripted case.
QString hash()
{
    return *Providers::client().client()->clientIdHash;
}

// Builds a receipt to add straight through the provider, bypassing the form. The date is MySQL
// date-time text such as "2024-04-01 00:00:00", and the amount is in cents, so 5000 is R 50.00.
KVReceipt receiptOf(qint64 donorId, qint64 number, const QString& date, qint64 cents,
                    std::optional<QString> description = std::nullopt)
{
    KVReceipt r;
    r.donorId = donorId;
    r.receiptNumber = number;
    r.receiptDate = NVHelper::dateTimeFromMySQLDateTime(date);
    r.receiptAmount = Money::fromCents(cents);
    r.receiptDescription = description;
    return r;
}

// Fetches the donor's receipts from the server into the receipt store, then returns the store's
// copy.
QList<KVReceipt> receiptsOf(qint64 donorId)
{
    test_support::await(Providers::receipt().refreshDonorReceipts(hash(), donorId));
    return Providers::receipt().donorReceipts();
}

// Returns the message shown under the named field, which is empty when the field passed its
// checks.
QString errorUnder(ReceiptEditScreen* form, const char* field)
{
    return form->findChild<KVTextField*>(field)->errorText();
}

// Earlier picker dialogs can still exist hidden in the window, so only the visible one is
// returned, or null when none is shown.
QDialog* visiblePicker(QWidget* window)
{
    for (QDialog* dialog : window->findChildren<QDialog*>("date_picker_dialog"))
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// Picks `date` in the form's date picker, presses "OK" and waits for the field to show it.
bool pickDate(QWidget* window, ReceiptEditScreen* form, const QDate& date)
{
    auto* field = findIn<QLineEdit>(form, "receipt_date_text_form_field");
    QTest::mouseClick(field, Qt::LeftButton);
    QDialog* picker = visiblePicker(window);
    if (!picker)
        return false;
    picker->findChild<QCalendarWidget*>("date_picker_calendar")->setSelectedDate(date);
    picker->findChild<QPushButton*>("date_picker_ok")->click();
    // The field shows the date as yyyy/MM/dd, so 28 February 2025 must appear as "2025/02/28"
    // within five seconds.
    return QTest::qWaitFor([&] { return field->text() == date.toString("yyyy/MM/dd"); }, 5000);
}

// A form-encoded field of a request body.
QString formField(const QByteArray& body, const QString& name)
{
    // QUrlQuery does not read '+' as a blank, so every '+' is turned into a blank before decoding.
    // A plus sent as %2B still decodes to '+'. For example, "receiptDescription=Winter+drive"
    // gives "Winter drive".
    return QUrlQuery(QString::fromUtf8(body).replace(QLatin1Char('+'), QLatin1Char(' ')))
        .queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class TestReceiptEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void suggestsOneForAClientWithoutReceipts();
    void amountFilters_data();
    void amountFilters();
    void amountChecks_data();
    void amountChecks();
    void addsTheExactAmountAndClosesOnOk();
    void duplicateNumberOnlyForTheSameDonor();
    void requiredFields();
    void editModeShowsTheReceiptAndUpdatesIt();
    void donationsInKind();
    void datePickerLimits();
    void keyboardAndAccessibleNames();
    void serviceAnswersThatAreNoSuccessKeepTheForm();

private:
    // Fills the stores and opens the receipt form for the donor, in edit mode when a receipt is
    // given. The window is handed back through the reference so it lives as long as the caller's
    // scope.
    ReceiptEditScreen* openForm(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor,
                                std::optional<KVReceipt> receipt = std::nullopt);
    // Each case runs against the server started once in initTestCase.
    DmsServerFixture _server;
    // Seeded once. Receipts added by one case stay on the shared server for the cases after it,
    // which the suggested numbers depend on.
    KVDonor _ann;
    KVDonor _ben;
};

// Logs in a client of its own and seeds its two donors. Every case but the scripted one depends on
// both.
void TestReceiptEdit::initTestCase()
{
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(_server.addClient("receipts@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("receipts@example.org", "secret1")));
    _ann = donor_seed::add(Seed{1, DonorCategory::naturalPerson, "Ann", "Smith", ""});
    _ben = donor_seed::add(Seed{2, DonorCategory::naturalPerson, "Ben", "Jones", ""});
}

void TestReceiptEdit::init()
{
    // Only the dialog record is reset. Receipts on the server remain from case to case.
    Dialogs::Seam::clear();
}

ReceiptEditScreen* TestReceiptEdit::openForm(std::unique_ptr<KVPLEODonor>& window, const KVDonor& donor,
                                             std::optional<KVReceipt> receipt)
{
    // As the receipts table leaves the store: all the client's receipts and the donor's.
    test_support::await(Providers::receipt().getAllReceiptsForClient(hash()));
    receiptsOf(*donor.donorId);
    window = std::make_unique<KVPLEODonor>();
    window->show();
    window->activateWindow();
    // A screen below that asks nothing of the service, so the stores stay as loaded here.
    window->startAt("/LoginScreen");
    // A "receipt" argument opens the form in edit mode; without it the form adds a new receipt.
    QVariantMap arguments{{"donor", QVariant::fromValue(donor)}};
    if (receipt)
        arguments.insert("receipt", QVariant::fromValue(*receipt));
    auto pushed = window->navigator()->push("/ReceiptEditScreen", arguments);
    // The cast gives null when the current page is not the form, which the callers check.
    return qobject_cast<ReceiptEditScreen*>(window->navigator()->currentPage());
}

// Must run before any case adds a receipt for this client. Those cases are all declared below it,
// and Qt Test runs slots in declaration order.
void TestReceiptEdit::suggestsOneForAClientWithoutReceipts()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ann);
    QVERIFY(form && form->isAddMode());
    // The suggestion may arrive after the form opens, so the check is retried.
    QTRY_COMPARE(findIn<QLineEdit>(form, "receipt_number_text_form_field")->text(), QString("1"));
    QVERIFY(findIn<QLineEdit>(form, "receipt_date_text_form_field")->text().isEmpty());
    QVERIFY(findIn<QLineEdit>(form, "receipt_amount_text_form_field")->text().isEmpty());
    QCOMPARE(findIn<QLabel>(form, "title_bar_text")->text(), QString("Add new receipt"));
}

void TestReceiptEdit::amountFilters_data()
{
    // Each row pairs what is typed key by key with what the field then shows.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Marks stay as typed: whether a comma is the decimal mark is the reader's to decide.
    QTest::newRow("decimal comma stays") << "12,5"
                                         << "12,5";
    // Blanks and marks before the first digit are dropped, while a blank between digits stays. For
    // example, "R 1 500,50" loses its "R " and keeps "1 500,50".
    QTest::newRow("currency and blank dropped") << "R 100"
                                                << "100";
    QTest::newRow("letters between digits dropped") << "1a2b3"
                                                    << "123";
    QTest::newRow("two separators stay") << "1.,5"
                                         << "1.,5";
    QTest::newRow("a leading point is dropped") << ".5"
                                                << "5";
    QTest::newRow("plain amount") << "150.00"
                                  << "150.00";
    QTest::newRow("grouped with comma and point") << "1,500.50"
                                                  << "1,500.50";
    QTest::newRow("grouped with blanks, decimal comma") << "R 1 500,50"
                                                        << "1 500,50";
}

void TestReceiptEdit::amountFilters()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ann);
    auto* amount = findIn<QLineEdit>(form, "receipt_amount_text_form_field");
    amount->setFocus();
    QTest::keyClicks(amount, typed);
    QCOMPARE(amount->text(), shown);
    // The static filter must agree with what typing into the field produced.
    QCOMPARE(ReceiptEditScreen::filterAmount(typed), shown);
}

// A cents value of -1 marks a refused amount. Its message is the one expected under the field.
void TestReceiptEdit::amountChecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents"); // -1: refused
    QTest::addColumn<QString>("message");
    const QString unreadable = "Enter the amount in Rand, such as 150.00 or 1 500,50";
    const QString zero = "The amount must be more than R 0.00";
    QTest::newRow("two decimals") << "150.00" << qint64(15000) << "";
    QTest::newRow("one decimal") << "12.5" << qint64(1250) << "";
    QTest::newRow("whole") << "100" << qint64(10000) << "";
    QTest::newRow("point without decimals") << "7." << qint64(700) << "";
    // The sums below also pin the decimal convention. "1,500.50" and "1 500,50" both give 150050
    // cents, and "0.29" must give exactly 29 cents.
    QTest::newRow("a cent") << "0.01" << qint64(1) << "";
    QTest::newRow("not exact in binary") << "0.29" << qint64(29) << "";
    QTest::newRow("thousands and decimals") << "1,500.50" << qint64(150050) << "";
    QTest::newRow("blanks and decimal comma") << "1 500,50" << qint64(150050) << "";
    QTest::newRow("two separators") << "1..5" << qint64(-1) << unreadable;
    QTest::newRow("zero") << "0" << qint64(-1) << zero;
    QTest::newRow("zero with decimals") << "0,00" << qint64(-1) << zero;
    QTest::newRow("three decimals") << "1,500.005" << qint64(-1) << unreadable;
    // Ten trillion rand is refused, while "9999999999999.99" is accepted as 999999999999999 cents.
    QTest::newRow("too large") << "10000000000000" << qint64(-1) << unreadable;
    QTest::newRow("largest") << "9999999999999.99" << qint64(999999999999999) << "";
}

void TestReceiptEdit::amountChecks()
{
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    QFETCH(QString, message);
    const std::optional<Money> read = Money::fromUserText(text);
    // An unreadable text and a read amount that fails isValidReceiptAmount both count as refused.
    QCOMPARE(read && read->isValidReceiptAmount() ? read->cents() : qint64(-1), cents);
    // Accepted amounts are checked by the parser alone. Only refused ones are also put through the
    // form.
    if (cents >= 0)
        return;
    // Refused amounts get the message under the field and nothing is sent.
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ben);
    QVERIFY(pickDate(window.get(), form, QDate(2024, 5, 1)));
    findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText(text);
    // Counted after the form has opened, so the comparison below sees only what the save might
    // have added.
    const qsizetype before = receiptsOf(*_ben.donorId).size();
    QSignalSpy saved(form, &ReceiptEditScreen::saved);
    findIn<QPushButton>(form, "save_elevated_button")->click();
    QCOMPARE(errorUnder(form, "receipt_amount_text_form_field"), message);
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(receiptsOf(*_ben.donorId).size(), before);
    // After the refusal, the keyboard focus is left on the amount field.
    QCOMPARE(window->focusWidget(), findIn<QLineEdit>(form, "receipt_amount_text_form_field"));
}

void TestReceiptEdit::addsTheExactAmountAndClosesOnOk()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ann);
    QTRY_VERIFY(!findIn<QLineEdit>(form, "receipt_number_text_form_field")->text().isEmpty());
    // Overwrites the suggested number once it has arrived. Waiting first keeps a late suggestion
    // from replacing the 41.
    findIn<QLineEdit>(form, "receipt_number_text_form_field")->setText("41");
    QVERIFY(pickDate(window.get(), form, QDate(2025, 2, 28)));
    QCOMPARE(findIn<QLineEdit>(form, "receipt_date_text_form_field")->text(), QString("2025/02/28"));
    // As people write it: the currency, a blank between the thousands, a decimal comma.
    QTest::keyClicks(findIn<QLineEdit>(form, "receipt_amount_text_form_field"), "R 1 234,56");
    // Only blanks: sent as empty text.
    findIn<QPlainTextEdit>(form, "receipt_description_text_form_field")->setPlainText("   ");
    QSignalSpy saved(form, &ReceiptEditScreen::saved);
    findIn<QPushButton>(form, "save_elevated_button")->click();
    QVERIFY(saved.wait(10000));
    // The saved signal carries whether the save succeeded.
    QCOMPARE(saved.first().at(0).toBool(), true);
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Successfully added a new donor receipt."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"Ok"});
    // The form stays open behind the success dialog until "Ok" is pressed.
    QCOMPARE(window->navigator()->currentPage(), static_cast<QWidget*>(form));
    window->findChild<QPushButton*>("dialog_ok_button")->click();
    // Pressing "Ok" pops the form, leaving the login screen that openForm put below it.
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});

    const QList<KVReceipt> stored = receiptsOf(*_ann.donorId);
    // Ann had no receipts before this case, so this is the one just added.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].receiptNumber, qint64(41));
    // "R 1 234,56" is filtered to "1 234,56" and stored as 123456 cents.
    QCOMPARE(stored[0].receiptAmount.cents(), qint64(123456));
    // The picked day is stored at midnight.
    QCOMPARE(stored[0].receiptDate, QDateTime(QDate(2025, 2, 28), QTime(0, 0)));
    // value_or accepts both an absent and an empty description.
    QVERIFY(stored[0].receiptDescription.value_or(QString()).isEmpty());
}

void TestReceiptEdit::duplicateNumberOnlyForTheSameDonor()
{
    // Added through the provider, so the form's duplicate check meets a receipt it did not create
    // itself.
    QVERIFY(test_support::await(
                Providers::receipt().addReceipt(hash(), receiptOf(*_ann.donorId, 77, "2024-04-01 00:00:00", 5000)))
                .has_value());
    {
        // Ann already has 77: refused under the field, nothing sent.
        std::unique_ptr<KVPLEODonor> window;
        ReceiptEditScreen* form = openForm(window, _ann);
        QTRY_VERIFY(!findIn<QLineEdit>(form, "receipt_number_text_form_field")->text().isEmpty());
        findIn<QLineEdit>(form, "receipt_number_text_form_field")->setText("77");
        QVERIFY(pickDate(window.get(), form, QDate(2024, 4, 2)));
        findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText("10");
        // Counted before the save so the unchanged size shows nothing was sent.
        const qsizetype before = receiptsOf(*_ann.donorId).size();
        findIn<QPushButton>(form, "save_elevated_button")->click();
        QCOMPARE(errorUnder(form, "receipt_number_text_form_field"), QString("Receipt number already exists."));
        QVERIFY(Dialogs::Seam::shown().isEmpty());
        QCOMPARE(receiptsOf(*_ann.donorId).size(), before);
    }
    {
        // Ben may use 77.
        std::unique_ptr<KVPLEODonor> window;
        ReceiptEditScreen* form = openForm(window, _ben);
        QTRY_VERIFY(!findIn<QLineEdit>(form, "receipt_number_text_form_field")->text().isEmpty());
        findIn<QLineEdit>(form, "receipt_number_text_form_field")->setText("77");
        QVERIFY(pickDate(window.get(), form, QDate(2024, 4, 2)));
        findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText("10");
        // Queued for the success dialog. It closes the form without "Ok" being clicked.
        Dialogs::Seam::answerNext(true);
        QSignalSpy saved(form, &ReceiptEditScreen::saved);
        findIn<QPushButton>(form, "save_elevated_button")->click();
        QVERIFY(saved.wait(10000));
        QCOMPARE(errorUnder(form, "receipt_number_text_form_field"), QString());
        QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
        bool found = false;
        // Ben may hold other receipts, so the new one is looked for by its number.
        for (const KVReceipt& r : receiptsOf(*_ben.donorId))
            found = found || r.receiptNumber == 77;
        QVERIFY(found);
    }
    // The next suggestion is above every receipt of the client.
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ben);
    // The client's highest receipt number is now 77, so 77 + 1 = 78.
    QTRY_COMPARE(findIn<QLineEdit>(form, "receipt_number_text_form_field")->text(), QString("78"));
}

void TestReceiptEdit::requiredFields()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ben);
    QTRY_VERIFY(!findIn<QLineEdit>(form, "receipt_number_text_form_field")->text().isEmpty());
    findIn<QLineEdit>(form, "receipt_number_text_form_field")->clear();
    // The number takes digits only.
    QTest::keyClicks(findIn<QLineEdit>(form, "receipt_number_text_form_field"), "a-1");
    // Both the letter and the minus sign are dropped from "a-1", leaving "1".
    QCOMPARE(findIn<QLineEdit>(form, "receipt_number_text_form_field")->text(), QString("1"));
    findIn<QLineEdit>(form, "receipt_number_text_form_field")->clear();
    findIn<QPushButton>(form, "save_elevated_button")->click();
    // Number, date and amount are each required, and each shows its own message while no dialog
    // opens.
    QCOMPARE(errorUnder(form, "receipt_number_text_form_field"), QString("Required."));
    QCOMPARE(errorUnder(form, "receipt_date_text_form_field"), QString("Required."));
    QCOMPARE(errorUnder(form, "receipt_amount_text_form_field"), QString("Required."));
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    // "Cancel" closes without saving.
    findIn<QPushButton>(form, "cancel_elevated_button")->click();
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
}

void TestReceiptEdit::editModeShowsTheReceiptAndUpdatesIt()
{
    // Added directly, at 15000 cents, which the form must show as "150.00".
    const std::optional<KVReceipt> added = test_support::await(
        Providers::receipt().addReceipt(hash(), receiptOf(*_ben.donorId, 90, "2024-06-15 00:00:00", 15000)));
    QVERIFY(added);
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ben, *added);
    QVERIFY(form && !form->isAddMode());
    QCOMPARE(findIn<QLabel>(form, "title_bar_text")->text(), QString("Edit receipt"));
    auto* number = findIn<QLineEdit>(form, "receipt_number_text_form_field");
    QCOMPARE(number->text(), QString("90"));
    // In edit mode the receipt number cannot be changed.
    QVERIFY(number->isReadOnly());
    QCOMPARE(findIn<QLineEdit>(form, "receipt_date_text_form_field")->text(), QString("2024/06/15"));
    QCOMPARE(findIn<QLineEdit>(form, "receipt_amount_text_form_field")->text(), QString("150.00"));
    // A receipt added without a description shows an empty text area.
    QCOMPARE(findIn<QPlainTextEdit>(form, "receipt_description_text_form_field")->toPlainText(), QString());
    // Its own number is no duplicate in edit mode.
    findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText("99.9");
    // The blanks around the description are trimmed before storing, leaving "Winter drive".
    findIn<QPlainTextEdit>(form, "receipt_description_text_form_field")->setPlainText("  Winter drive  ");
    QVERIFY(pickDate(window.get(), form, QDate(2024, 7, 1)));
    QSignalSpy saved(form, &ReceiptEditScreen::saved);
    findIn<QPushButton>(form, "save_elevated_button")->click();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(0).toBool(), true);
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Successfully updated donor's receipt details."));
    window->findChild<QPushButton*>("dialog_ok_button")->click();
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
    // The edited receipt is found by its id. If no receipt has that id, the case fails below.
    for (const KVReceipt& r : receiptsOf(*_ben.donorId)) {
        if (r.receiptId == added->receiptId) {
            QCOMPARE(r.receiptNumber, qint64(90));
            QCOMPARE(r.receiptAmount.cents(), qint64(9990));
            QCOMPARE(r.receiptDate, QDateTime(QDate(2024, 7, 1), QTime(0, 0)));
            QCOMPARE(r.receiptDescription, std::optional<QString>("Winter drive"));
            return;
        }
    }
    QFAIL("the edited receipt is gone");
}

void TestReceiptEdit::donationsInKind()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ann);
    QTRY_VERIFY(!findIn<QLineEdit>(form, "receipt_number_text_form_field")->text().isEmpty());
    auto* kind = findIn<QComboBox>(form, "donation_kind_dropdown");
    // The dropdown starts on cash, with the in-kind texts hidden.
    QCOMPARE(kind->accessibleName(), QString("Donation Kind"));
    QCOMPARE(kind->currentText(), QString("Cash / EFT"));
    auto* description = findIn<QPlainTextEdit>(form, "in_kind_description_text_form_field");
    auto* basis = findIn<QPlainTextEdit>(form, "valuation_basis_text_form_field");
    QVERIFY(!description->isVisible());
    kind->setCurrentIndex(kind->findText("In kind"));
    QVERIFY(description->isVisible() && basis->isVisible());
    // For a donation in kind the amount field is named "Value (R)", while for cash it is "Donation
    // Amount (R)".
    QCOMPARE(findIn<QLineEdit>(form, "receipt_amount_text_form_field")->accessibleName(), QString("Value (R)"));
    findIn<QLineEdit>(form, "receipt_number_text_form_field")->setText("91");
    QVERIFY(pickDate(window.get(), form, QDate(2025, 2, 27)));
    findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText("2500");
    // Both texts are required for a donation in kind.
    description->setPlainText("Two laptops");
    findIn<QPushButton>(form, "save_elevated_button")->click();
    // Only the missing valuation basis gets a message. The filled description passes.
    QCOMPARE(form->findChild<KVTextAreaField*>("valuation_basis_text_form_field")->errorText(),
             QString("Required for a donation in kind"));
    QCOMPARE(form->findChild<KVTextAreaField*>("in_kind_description_text_form_field")->errorText(), QString());
    // Lets queued events run, so a dialog opened later in the event loop would be caught by the
    // check below.
    QTest::qWait(20);
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    basis->setPlainText("Dealer's quote");
    QSignalSpy saved(form, &ReceiptEditScreen::saved);
    findIn<QPushButton>(form, "save_elevated_button")->click();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(0).toBool(), true);
    // Ann already has other receipts, so the new one is picked out by its number, 91.
    std::optional<KVReceipt> stored;
    for (const KVReceipt& r : receiptsOf(*_ann.donorId)) {
        if (r.receiptNumber == 91)
            stored = r;
    }
    QVERIFY(stored);
    QVERIFY(stored->isInKind());
    QCOMPARE(stored->inKindDescription, std::optional<QString>("Two laptops"));
    QCOMPARE(stored->valuationBasis, std::optional<QString>("Dealer's quote"));

    // Edited back to cash: the in-kind texts go.
    Dialogs::Seam::clear();
    std::unique_ptr<KVPLEODonor> editWindow;
    ReceiptEditScreen* edit = openForm(editWindow, _ann, *stored);
    auto* editKind = findIn<QComboBox>(edit, "donation_kind_dropdown");
    QCOMPARE(editKind->currentText(), QString("In kind"));
    // Edit mode opens on the stored kind, with its texts filled in.
    QCOMPARE(findIn<QPlainTextEdit>(edit, "valuation_basis_text_form_field")->toPlainText(), QString("Dealer's quote"));
    editKind->setCurrentIndex(editKind->findText("Cash / EFT"));
    QSignalSpy updated(edit, &ReceiptEditScreen::saved);
    findIn<QPushButton>(edit, "save_elevated_button")->click();
    QVERIFY(updated.wait(10000));
    QCOMPARE(updated.first().at(0).toBool(), true);
    // After switching back to cash, the in-kind description is stored as absent and no longer as
    // text.
    for (const KVReceipt& r : receiptsOf(*_ann.donorId)) {
        if (r.receiptNumber == 91) {
            QVERIFY(!r.isInKind());
            QVERIFY(!r.inKindDescription);
        }
    }
}

void TestReceiptEdit::datePickerLimits()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ben);
    auto* date = findIn<QLineEdit>(form, "receipt_date_text_form_field");
    // The date field cannot be typed into; dates come only from the picker.
    QVERIFY(date->isReadOnly());
    QTest::mouseClick(date, Qt::LeftButton);
    QDialog* picker = visiblePicker(window.get());
    QVERIFY(picker);
    auto* calendar = picker->findChild<QCalendarWidget*>("date_picker_calendar");
    // With no date set, the picker opens on today, and its range runs from 1 January 1900 to
    // today.
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
    QCOMPARE(calendar->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate::currentDate());
    // A future day cannot be chosen; the first day of 1900 can.
    calendar->setSelectedDate(QDate::currentDate().addDays(1));
    // A date after the maximum is not selected, and the calendar stays on today.
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
    calendar->setSelectedDate(QDate(1900, 1, 1));
    picker->findChild<QPushButton*>("date_picker_ok")->click();
    QTRY_COMPARE(date->text(), QString("1900/01/01"));
    // The form's own reading of the field matches the picked day.
    QCOMPARE(form->receiptDate(), std::optional<QDate>(QDate(1900, 1, 1)));
    // Closing without a choice keeps the date; the picker opens on it.
    QTest::keyClick(date, Qt::Key_Return);
    QTRY_VERIFY(visiblePicker(window.get()));
    // The search is run again, because the visible picker may be a different dialog from the first
    // one.
    picker = visiblePicker(window.get());
    QVERIFY(picker);
    QCOMPARE(picker->findChild<QCalendarWidget*>("date_picker_calendar")->selectedDate(), QDate(1900, 1, 1));
    // Cancelling leaves the field's text as it was.
    picker->findChild<QPushButton*>("date_picker_cancel")->click();
    QCOMPARE(date->text(), QString("1900/01/01"));
}

void TestReceiptEdit::keyboardAndAccessibleNames()
{
    std::unique_ptr<KVPLEODonor> window;
    ReceiptEditScreen* form = openForm(window, _ben);
    auto* number = findIn<QLineEdit>(form, "receipt_number_text_form_field");
    // The form opens with the focus on the receipt number.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(number));
    const QMap<QString, QString> names{{"receipt_number_text_form_field", "Receipt Number"},
                                       {"receipt_date_text_form_field", "Receipt Date"},
                                       {"donation_kind_dropdown", "Donation Kind"},
                                       {"receipt_amount_text_form_field", "Donation Amount (R)"},
                                       {"receipt_description_text_form_field", "Description (Optional)"},
                                       {"save_elevated_button", "Save"},
                                       {"cancel_elevated_button", "Cancel"}};
    QStringList order;
    // Seven Tab presses, one per widget in the names map. The order of object names is recorded
    // and compared afterwards.
    for (int i = 0; i < 7; ++i) {
        QWidget* focused = QApplication::focusWidget();
        order << focused->objectName();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(focused);
        // On Linux a combo box is named by its text; screen readers read its label by relation.
        const QString name = qobject_cast<QComboBox*>(focused)
                                 ? face->relations(QAccessible::Label).value(0).first->text(QAccessible::Name)
                                 : face->text(QAccessible::Name);
        // Each focused widget must carry the name listed for it in the map.
        QCOMPARE(name, names.value(focused->objectName()));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(order,
             (QStringList{"receipt_number_text_form_field", "receipt_date_text_form_field", "donation_kind_dropdown",
                          "receipt_amount_text_form_field", "receipt_description_text_form_field",
                          "save_elevated_button", "cancel_elevated_button"}));
    // Enter in a field is "Save": the checks run.
    QTest::keyClick(findIn<QLineEdit>(form, "receipt_amount_text_form_field"), Qt::Key_Return);
    QCOMPARE(errorUnder(form, "receipt_amount_text_form_field"), QString("Required."));
    // The success dialog carries its title as window title.
    number->setText("500");
    QVERIFY(pickDate(window.get(), form, QDate(2023, 1, 9)));
    findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText("5");
    // The keypad Enter key saves just as Return does.
    QTest::keyClick(findIn<QLineEdit>(form, "receipt_amount_text_form_field"), Qt::Key_Enter);
    // The dialog may show only after the save has answered, so its existence and visibility are
    // retried.
    QTRY_VERIFY(window->findChild<QDialog*>("kv_dialog") && window->findChild<QDialog*>("kv_dialog")->isVisible());
    QCOMPARE(window->findChild<QDialog*>("kv_dialog")->windowTitle(), QString("Success"));
    window->findChild<QPushButton*>("dialog_ok_button")->click();
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/LoginScreen"});
}

void TestReceiptEdit::serviceAnswersThatAreNoSuccessKeepTheForm()
{
    // The real service answers with a receipt, "SUCCESS" or an error status; the answers in
    // between come from the scripted server.
    test_support::ScopedScriptedBackend scripted;
    // Signs in with the scripted server's client record, so hash() now reads that client.
    QVERIFY(test_support::signInAs(test_support::clientRecord()));
    // Opens the form on its own, fills it, queues one reply and saves. It then checks the failure
    // path and the request that was sent.
    const auto noSuccess = [&](std::optional<KVReceipt> receipt, const QByteArray& reply, const char* endpoint) {
        std::unique_ptr<KVPLEODonor> window = std::make_unique<KVPLEODonor>();
        window->show();
        QVariantMap arguments{{"donor", QVariant::fromValue(_ann)}};
        if (receipt)
            arguments.insert("receipt", QVariant::fromValue(*receipt));
        // The form alone: nothing else asks the scripted server.
        window->startAt("/ReceiptEditScreen", arguments);
        auto* form = qobject_cast<ReceiptEditScreen*>(window->navigator()->currentPage());
        QVERIFY(form);
        // The number is set by hand because no suggestion is awaited here.
        findIn<QLineEdit>(form, "receipt_number_text_form_field")->setText("12");
        QVERIFY(pickDate(window.get(), form, QDate(2024, 8, 8)));
        findIn<QLineEdit>(form, "receipt_amount_text_form_field")->setText("12.34");
        findIn<QPlainTextEdit>(form, "receipt_description_text_form_field")->setPlainText(" ");
        // Queued before the click, so the save's request gets this reply.
        scripted.enqueueText(reply);
        QSignalSpy saved(form, &ReceiptEditScreen::saved);
        // Cleared right before saving, so shown() holds only this save's dialog.
        Dialogs::Seam::clear();
        findIn<QPushButton>(form, "save_elevated_button")->click();
        QVERIFY(saved.wait(10000));
        // A reply that is no success makes the saved signal carry false.
        QCOMPARE(saved.first().at(0).toBool(), false);
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
        QCOMPARE(Dialogs::Seam::shown()[0].text, QString("The receipt could not be saved. Please try again."));
        window->findChild<QPushButton*>("dialog_ok_button")->click();
        // After the "Error" dialog is closed, the form stays with its values, the amount among
        // them.
        QCOMPARE(window->navigator()->currentPage(), static_cast<QWidget*>(form));
        QCOMPARE(findIn<QLineEdit>(form, "receipt_amount_text_form_field")->text(), QString("12.34"));
        // The last request the scripted server received is the save.
        const ScriptedHttpServer::Request request = scripted.requests().last();
        QVERIFY(request.target.endsWith(endpoint));
        // The amount leaves as exact text, a blank description as empty text.
        if (receipt) {
            // An update sends plain form fields, while an add sends one JSON object in
            // "receiptToAdd".
            QCOMPARE(formField(request.body, "receiptAmount"), QString("12.34"));
            QCOMPARE(formField(request.body, "receiptDescription"), QString(""));
            // formField gives empty text for a missing key as well, so the raw body is checked to
            // contain the key itself.
            QVERIFY(request.body.contains("receiptDescription="));
        } else {
            const QJsonObject sent = QJsonDocument::fromJson(formField(request.body, "receiptToAdd").toUtf8()).object();
            // The "absent" default tells a missing key apart from an empty description.
            QCOMPARE(sent.value("receiptDescription").toString("absent"), QString(""));
            // The amount appears in the JSON as the number 12.34, exactly as typed.
            QVERIFY(formField(request.body, "receiptToAdd").contains("\"receiptAmount\":12.34"));
        }
    };
    // The add receives plain text that is not a receipt.
    noSuccess(std::nullopt, "Receipt saved", "receipts/add_receipt.php");
    KVReceipt stored = receiptOf(*_ann.donorId, 12, "2024-08-01 00:00:00", 100);
    // An id makes the form open in edit mode, so the save goes to the update endpoint and receives
    // "FAILED".
    stored.receiptId = 3;
    noSuccess(stored, "FAILED", "receipts/update_receipt.php");
}

int main(int argc, char** argv)
{
    // Widgets need a QApplication, and the theme is applied as the application would apply it.
    QApplication app(argc, argv);
    Theme::apply(app);
    TestReceiptEdit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_receipt_edit.moc"
