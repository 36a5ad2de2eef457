// The donor form against the real dms-server: required fields per category (a parent is a
// person), the suggested and the unique donor number in add and edit mode (and the service's
// own refusal), stored numbers of any length, the category switch, "Same as Physical Address",
// the birth date picker, the gender default, the success dialog closing the form, digits-only
// numbers, e-mail and telephone checked at capture, messages that clear and the first fault
// brought into view, and a refusal by the service answered with an "Error" dialog.
#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "dms_server_fixture.h"
#include "donor_names.h"
#include "donor_seed.h"
#include "main_providers.h"
#include "screens/donors/donor_edit_screen.h"
#include "screens/donors/donors_screen.h"
#include "screens/donors/widgets/donor_table_model.h"
#include "scripted_http_server.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "ui_test_helpers.h"
#include "widgets/dialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using donor_seed::Seed;
using Messages = QMap<QString, QString>;

namespace {

// Returns the name that assistive tools read through Qt's accessibility interface, or an empty
// string when Qt has no interface for the widget, so a missing interface fails the comparison
// instead of crashing.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The messages under the fields that "Save" checks, by field.
Messages messages(DonorEditScreen* form)
{
    // Collects only non-empty error texts, so an empty map means the form shows no message at all.
    // QMap keeps its keys sorted, so comparing with an expected Messages value does not depend on
    // the order of these lists.
    Messages shown;
    for (const char* name :
         {"donor_number_field", "donor_first_name_field", "donor_last_name_field", "donor_trading_name_field",
          "donor_id_number_field", "donor_income_tax_number_field", "donor_email_address_field",
          "donor_mobile_number_field", "donor_telephone_number_field"}) {
        // Each listed name must be a KVTextField child of the form, because the result of
        // findChild is used without a null check.
        const QString text = form->findChild<KVTextField*>(name)->errorText();
        if (!text.isEmpty())
            shown.insert(name, text);
    }
    // The dropdowns are KVDropdownField widgets, a different type from the text fields, so they
    // are searched in a second loop with the same rule.
    for (const char* name :
         {"donor_category_dropdown", "donor_status_dropdown", "donor_language_dropdown",
          "donor_nature_of_person_dropdown", "donor_id_type_field", "donor_country_of_issue_field"}) {
        const QString text = form->findChild<KVDropdownField*>(name)->errorText();
        if (!text.isEmpty())
            shown.insert(name, text);
    }
    return shown;
}

// Selects an entry by its visible text. A text that is not in the list gives findText -1, and
// setCurrentIndex(-1) clears the selection. A misspelt option therefore shows up later as a wrong
// message, not as an error here.
void choose(DonorEditScreen* form, const char* dropdown, const QString& text)
{
    QComboBox* combo = findIn<QComboBox>(form, dropdown);
    combo->setCurrentIndex(combo->findText(text));
}

// QLineEdit::setText does not run the line edit's validator, so this can put any text into the
// field. Tests that check what typing accepts use QTest::keyClicks instead.
void type(DonorEditScreen* form, const char* field, const QString& text)
{
    findIn<QLineEdit>(form, field)->setText(text);
}

// A form that passes every check: a natural person with the given number.
void fillValid(DonorEditScreen* form, const QString& number)
{
    // These are the entries the "natural person with names" row of requiredFieldsPerCategory
    // proves to be enough for the form to save without any message.
    type(form, "donor_number_field", number);
    choose(form, "donor_category_dropdown", "Natural Person");
    choose(form, "donor_status_dropdown", "Active");
    choose(form, "donor_language_dropdown", "English");
    type(form, "donor_first_name_field", "Thandi");
    type(form, "donor_last_name_field", "Nkosi");
}

// Saves the form as the user does ("Save", then "Ok" on "Success"); true when it was stored.
bool saveForm(DonorEditScreen* form)
{
    // The queued answer closes the "Success" dialog as "Ok" with no user. The spy must exist
    // before the click. QSignalSpy::wait counts only emissions that arrive while it waits, which
    // works here because saved is emitted after the service answers.
    Dialogs::Seam::answerNext(true);
    QSignalSpy saved(form, &DonorEditScreen::saved);
    findIn<QPushButton>(form, "donor_save_button")->click();
    // False on a timeout and also when the form reports that the save failed, which is the first
    // argument of saved.
    return saved.wait(10000) && saved.first().at(0).toBool();
}

// The donor the service holds under `number`.
KVDonor storedDonor(qint64 number)
{
    // reload returns the redacted list. A match on the donor number leads to fetch, which returns
    // the full record by service id. When no number matches, a default KVDonor comes back, so the
    // caller's field comparison fails instead of crashing.
    for (const KVDonorRedacted& d : donor_seed::reload()) {
        if (d.donorNumber == number)
            return donor_seed::fetch(d.donorId);
    }
    return KVDonor();
}

QDialog* openPicker(QWidget* window)
{
    // Searches every dialog named date_picker_dialog and returns only a visible one, so a hidden
    // dialog of that name does not count as open. The null result lets QTRY_VERIFY wait for the
    // picker to open and also to close.
    for (QDialog* dialog : window->findChildren<QDialog*>("date_picker_dialog")) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// QtTest runs these private slots in the order they are declared, and they all share one server.
// Donors 1 and 2 are seeded once, and the numbers later slots store stay stored, which is why the
// uniqueness checks and the suggested number depend on this order.
class TestDonorEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void requiredFieldsPerCategory_data();
    void requiredFieldsPerCategory();
    void uniqueNumberInAddAndEditMode();
    void serviceRefusingADuplicateIsAnError();
    void categorySwitchRelabelsAndEmpties();
    void sameAsPhysicalAddress();
    void birthDatePicker();
    void addedFromTheRegisterWithDefaultGender();
    void accessibleNamesAndFocus();
    void parentIsAPerson();
    void sarsDataCheckedAtCapture();
    void suggestsTheNextNumber();
    // Between these two: it stores a donor with a high number, and the form would suggest the
    // ten-digit number longStoredNumberKeptWhole stores.
    void donorNumberTakesDigitsOnly();
    void longStoredNumberKeptWhole();
    void contactDetailsCheckedAtCapture_data();
    void contactDetailsCheckedAtCapture();
    void messagesClearAndTheFirstFaultIsShown();
    void updateRefusedByTheServiceKeepsTheForm();

private:
    // Opens a fresh window at the edit route. The window is owned through the caller's pointer,
    // and the returned page lives only as long as that window.
    DonorEditScreen* openForm(std::unique_ptr<KVPLEODonor>& window, const QVariant& donor = {});
    // The dms-server started once in initTestCase and shared by every slot.
    DmsServerFixture _server;
    // Maps a seeded donor number (1 or 2) to the donor id the service gave it, so edit-mode tests
    // can fetch those records.
    QHash<qint64, qint64> _ids;
};

void TestDonorEdit::initTestCase()
{
    // start reports failure as a non-empty error text, which QVERIFY2 prints.
    const QString error = _server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // addClient also returns an empty string on success. The login that follows goes through the
    // application's own client provider, so later provider calls in every slot run signed in.
    QCOMPARE(_server.addClient("form@example.org", "secret1"), QString());
    _server.pointApplicationHere();
    QVERIFY(test_support::await(Providers::client().login("form@example.org", "secret1")));
    // Number 1 is a natural person and number 2 a company with a trading name. Later slots rely on
    // both: 2 must already be taken by that company, and 1 is the donor opened in edit mode.
    for (const Seed& seed : {Seed{1, DonorCategory::naturalPerson, "Ann", "Smith", ""},
                             Seed{2, DonorCategory::company, "", "", "Karoo Farms"}})
        _ids.insert(seed.number, *donor_seed::add(seed).donorId);
    // Refreshes the provider's donor list, which the form uses when it checks numbers before it
    // sends anything.
    donor_seed::reload();
}

void TestDonorEdit::init()
{
    // Runs before every slot, so each slot's count of shown dialogs starts at zero.
    Dialogs::Seam::clear();
}

DonorEditScreen* TestDonorEdit::openForm(std::unique_ptr<KVPLEODonor>& window, const QVariant& donor)
{
    // The form alone, as the only route: nothing else talks to the service meanwhile.
    window = std::make_unique<KVPLEODonor>();
    // The window is shown and activated so that it can hold keyboard focus, which the focus, Tab
    // and key-click checks need.
    window->show();
    window->activateWindow();
    // An empty QVariant opens the form in add mode, and a donor wrapped in the QVariant opens it
    // in edit mode, as the isAddMode checks confirm. If the current page is not a DonorEditScreen,
    // qobject_cast makes the result null.
    window->startAt("/DonorEditScreen", donor);
    return qobject_cast<DonorEditScreen*>(window->navigator()->currentPage());
}

void TestDonorEdit::requiredFieldsPerCategory_data()
{
    // An empty category marks the row where nothing at all is entered. In every other row the
    // number, status and language are filled as well.
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("trading");
    QTest::addColumn<Messages>("expected");
    // No category counts as "other than Natural Person", so this message also appears in the row
    // where nothing was entered.
    const QString trading = "Trading name is required for any category other than Natural Person.";
    // With nothing entered, the names are not required but the trading name is. That gives six
    // messages: number, category, status, language, nature of person and trading name.
    QTest::newRow("nothing entered") << ""
                                     << ""
                                     << ""
                                     << Messages{{"donor_number_field", "Required."},
                                                 {"donor_category_dropdown", "Required"},
                                                 {"donor_status_dropdown", "Required"},
                                                 {"donor_language_dropdown", "Required"},
                                                 {"donor_nature_of_person_dropdown", "Choose the nature of person"},
                                                 {"donor_trading_name_field", trading}};
    // From here on number, status and language are filled.
    QTest::newRow("natural person with names") << "Natural Person"
                                               << "Ann"
                                               << "" << Messages{};
    // A first name left empty also leaves the last name empty in the test slot, so both name
    // messages are expected together.
    QTest::newRow("natural person without names")
        << "Natural Person"
        << ""
        << "" << Messages{{"donor_first_name_field", "Required"}, {"donor_last_name_field", "Required"}};
    // A company with both names filled still needs a trading name, and its names raise no message.
    QTest::newRow("company with names only") << "Company"
                                             << "Ann"
                                             << "" << Messages{{"donor_trading_name_field", trading}};
    // A parent or guardian is a person: names required, no trading name needed.
    QTest::newRow("parent without names")
        << "Parent / Guardian"
        << ""
        << "Smith Family" << Messages{{"donor_first_name_field", "Required"}, {"donor_last_name_field", "Required"}};
    QTest::newRow("parent without a trading name") << "Parent / Guardian"
                                                   << "Ann"
                                                   << "" << Messages{};
    // A trading name of a single blank meets the requirement, and no names are needed for a
    // church.
    QTest::newRow("a trading name of blanks passes") << "Church"
                                                     << ""
                                                     << " " << Messages{};
}

void TestDonorEdit::requiredFieldsPerCategory()
{
    QFETCH(QString, category);
    QFETCH(QString, first);
    QFETCH(QString, trading);
    QFETCH(Messages, expected);
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    QVERIFY(form && form->isAddMode());
    // An add-mode form opens with a suggested number, so the empty row clears it to get the
    // "Required." message.
    if (category.isEmpty())
        type(form, "donor_number_field", ""); // the suggestion taken away: nothing entered
    if (!category.isEmpty()) {
        // Every filled row uses 77. A row that saves must renumber its donor afterwards, or the
        // next saving row would meet the form's unique-number check.
        type(form, "donor_number_field", "77");
        choose(form, "donor_status_dropdown", "Active");
        choose(form, "donor_language_dropdown", "Zulu");
        choose(form, "donor_category_dropdown", category);
        type(form, "donor_first_name_field", first);
        // The last name is filled only when the first name is, so the "without names" rows leave
        // both empty.
        type(form, "donor_last_name_field", first.isEmpty() ? QString() : QStringLiteral("Smith"));
        type(form, "donor_trading_name_field", trading);
    }
    // The count taken before the save shows, after it, whether exactly one donor was added or
    // none.
    const qsizetype before = donor_seed::reload().size();
    Dialogs::Seam::answerNext(true);
    findIn<QPushButton>(form, "donor_save_button")->click();
    // Messages are compared straight after the click, with no wait. The checks run before any
    // request, so a row with faults never reaches the service.
    QCOMPARE(messages(form), expected);
    if (expected.isEmpty()) {
        // The "Success" dialog appears only after the service has answered, so its appearance is
        // polled for.
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
        QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Successfully added a new donor."));
        QCOMPARE(donor_seed::reload().size(), before + 1);
        // Free the number for the next row.
        for (const KVDonorRedacted& d : Providers::donor().donors()) {
            if (d.donorNumber == 77) {
                KVDonor renumbered = donor_seed::fetch(d.donorId);
                renumbered.donorNumber = 1000 + before;
                QVERIFY(test_support::await(
                    Providers::donor().updateDonor(*Providers::client().client()->clientIdHash, renumbered)));
            }
        }
        donor_seed::reload();
    } else {
        // The short wait gives any request sent by mistake the time to raise a dialog before the
        // checks that none appeared and that nothing was stored.
        QTest::qWait(50);
        QVERIFY(Dialogs::Seam::shown().isEmpty());
        QCOMPARE(donor_seed::reload().size(), before);
    }
}

void TestDonorEdit::uniqueNumberInAddAndEditMode()
{
    // Loads the numbers stored by earlier slots, so the form's check sees number 2 and the donors
    // added since.
    donor_seed::reload();
    {
        std::unique_ptr<KVPLEODonor> window;
        DonorEditScreen* form = openForm(window);
        // Number 2 already belongs to the seeded company. The form refuses it from its own list
        // and names the holder in an "Error" dialog before any request is sent.
        fillValid(form, "2");
        const qsizetype before = Providers::donor().donors().size();
        // No answer is queued here, so the dialog stays open and can be found and closed with
        // Escape.
        findIn<QPushButton>(form, "donor_save_button")->click();
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
        QCOMPARE(Dialogs::Seam::shown()[0].text,
                 QString("Donor number must be unique: number 2 belongs to Karoo Farms."));
        QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"Ok"});
        // Escape closes the dialog; the form keeps its entries and nothing was sent.
        auto* dialog = window->findChild<QDialog*>("kv_dialog");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Error"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(findIn<QLineEdit>(form, "donor_first_name_field")->text(), QString("Thandi"));
        QCOMPARE(donor_seed::reload().size(), before);
    }
    Dialogs::Seam::clear();
    {
        // Edit mode: the donor's own number is accepted, another donor's is refused.
        std::unique_ptr<KVPLEODonor> window;
        // Edit mode with donor 1's full record. The form shows its own number, and the donor's own
        // number does not count as a duplicate.
        DonorEditScreen* form = openForm(window, QVariant::fromValue(donor_seed::fetch(_ids[1])));
        QVERIFY(form && !form->isAddMode());
        QCOMPARE(findIn<QLineEdit>(form, "donor_number_field")->text(), QString("1"));
        type(form, "donor_number_field", "2");
        findIn<QPushButton>(form, "donor_save_button")->click();
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown()[0].text,
                 QString("Donor number must be unique: number 2 belongs to Karoo Farms."));
        // reject closes the open "Error" dialog, as Escape did above.
        window->findChild<QDialog*>("kv_dialog")->reject();
        type(form, "donor_number_field", "1");
        // The spy is created only now, so it records just this save.
        QSignalSpy saved(form, &DonorEditScreen::saved);
        Dialogs::Seam::answerNext(true);
        findIn<QPushButton>(form, "donor_save_button")->click();
        QVERIFY(saved.wait(10000));
        QCOMPARE(saved.first().at(0).toBool(), true);
        // The earlier "Error" is still counted because the recorded dialogs were not cleared, so
        // "Success" is the second entry.
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 2);
        QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Success"));
        QCOMPARE(Dialogs::Seam::shown()[1].text, QString("Successfully updated donor's details."));
    }
}

void TestDonorEdit::serviceRefusingADuplicateIsAnError()
{
    donor_seed::reload();
    // Someone else takes number 50 after this screen's list was loaded.
    donor_seed::add(Seed{50, DonorCategory::school, "", "", "Paarl School"});
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    fillValid(form, "50");
    QSignalSpy saved(form, &DonorEditScreen::saved);
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(saved.wait(10000));
    // A refused save emits saved with false. The message here is the service's general one, with
    // no holder named.
    QCOMPARE(saved.first().at(0).toBool(), false);
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Donor number must be unique."));
    window->findChild<QDialog*>("kv_dialog")->reject();
    // After the refusal the form stays the current page, keeps its entries, and leaves Save
    // enabled for another try.
    QCOMPARE(window->navigator()->currentPage(), static_cast<QWidget*>(form));
    QCOMPARE(findIn<QLineEdit>(form, "donor_number_field")->text(), QString("50"));
    QCOMPARE(findIn<QLineEdit>(form, "donor_last_name_field")->text(), QString("Nkosi"));
    QVERIFY(findIn<QPushButton>(form, "donor_save_button")->isEnabled());
}

void TestDonorEdit::categorySwitchRelabelsAndEmpties()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* idLabel = findIn<KVTextField>(form, "donor_id_number_field")->labelWidget();
    auto* row = findIn<QWidget>(form, "natural_person_row");
    // With no category chosen, the identity field is labelled as for an organisation, and the
    // person row is hidden.
    QCOMPARE(idLabel->text(), QString("Registration Number")); // no category chosen yet
    QVERIFY(!row->isVisible());
    choose(form, "donor_category_dropdown", "Natural Person");
    QCOMPARE(idLabel->text(), QString("ID Number"));
    QVERIFY(row->isVisible());
    // These choices let the test see whether leaving the person categories empties them.
    choose(form, "donor_id_type_field", "Foreign passport");
    choose(form, "donor_country_of_issue_field", "Namibia");
    choose(form, "donor_category_dropdown", "Company");
    QCOMPARE(idLabel->text(), QString("Registration Number"));
    // The field's accessible name follows its label, so assistive tools hear the new label too.
    QCOMPARE(accessibleName(findIn<QLineEdit>(form, "donor_id_number_field")), QString("Registration Number"));
    QVERIFY(!row->isVisible());
    QCOMPARE(findIn<QComboBox>(form, "donor_id_type_field")->currentText(), QString());
    QCOMPARE(findIn<QComboBox>(form, "donor_country_of_issue_field")->currentText(), QString());
    // Back to a person: a new one is proposed the South African ID again, issued in South Africa.
    choose(form, "donor_category_dropdown", "Natural Person");
    QVERIFY(row->isVisible());
    // The defaults are proposed again, not the earlier foreign passport and Namibia.
    QCOMPARE(findIn<QComboBox>(form, "donor_id_type_field")->currentText(), QString("South African ID"));
    QCOMPARE(findIn<QComboBox>(form, "donor_country_of_issue_field")->currentText(), QString("South Africa"));
}

void TestDonorEdit::sameAsPhysicalAddress()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* physical = findIn<QPlainTextEdit>(form, "donor_physical_address_field");
    auto* postal = findIn<QPlainTextEdit>(form, "donor_postal_address_field");
    auto* same = findIn<QCheckBox>(form, "same_as_physical_address_check_box");
    QVERIFY(!same->isChecked());
    physical->setPlainText("12 Church Street\nStellenbosch");
    // A click on the box copies the physical address into the postal one.
    same->click();
    QCOMPARE(postal->toPlainText(), QString("12 Church Street\nStellenbosch"));
    // Copied once: later changes are not followed, and the postal field stays editable.
    physical->setPlainText("elsewhere");
    QCOMPARE(postal->toPlainText(), QString("12 Church Street\nStellenbosch"));
    QVERIFY(!postal->isReadOnly());
    postal->setPlainText("PO Box 9");
    // Unchecking empties the postal address, even though it was edited by hand after the copy.
    same->click();
    QCOMPARE(postal->toPlainText(), QString());
}

void TestDonorEdit::birthDatePicker()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* field = findIn<QLineEdit>(form, "donor_birth_date_field");
    // The field is read-only, so a date can be entered only through the picker.
    QVERIFY(field->isReadOnly());
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(openPicker(window.get()));
    QDialog* picker = openPicker(window.get());
    QCOMPARE(picker->windowTitle(), QString("Birth Date"));
    auto* calendar = picker->findChild<QCalendarWidget*>("date_picker_calendar");
    // A field with no date opens the picker at today. Dates from 1 January 1900 up to today can be
    // picked.
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
    QCOMPARE(calendar->minimumDate(), QDate(1900, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate::currentDate());
    QCOMPARE(picker->findChild<QPushButton*>("date_picker_ok")->text(), QString("OK"));
    QCOMPARE(picker->findChild<QPushButton*>("date_picker_cancel")->text(), QString("Cancel"));
    calendar->setSelectedDate(QDate(1980, 3, 1));
    picker->findChild<QPushButton*>("date_picker_ok")->click();
    // The field shows the date as yyyy/MM/dd, and birthDate returns it as an optional QDate.
    QTRY_COMPARE(field->text(), QString("1980/03/01"));
    QCOMPARE(form->birthDate(), std::optional(QDate(1980, 3, 1)));

    // Opened again it starts at the picked date; Escape closes it without a change.
    field->setFocus();
    // The Space key opens the picker from the keyboard, as the mouse click did.
    QTest::keyClick(field, Qt::Key_Space);
    QTRY_VERIFY(openPicker(window.get()));
    picker = openPicker(window.get());
    calendar = picker->findChild<QCalendarWidget*>("date_picker_calendar");
    QCOMPARE(calendar->selectedDate(), QDate(1980, 3, 1));
    calendar->setSelectedDate(QDate(1990, 1, 1));
    // Escape cancels, so the selected 1990 date is dropped and the field keeps 1980/03/01.
    QTest::keyClick(picker, Qt::Key_Escape);
    QTRY_VERIFY(!openPicker(window.get()));
    QCOMPARE(field->text(), QString("1980/03/01"));
    // Saved with the picked date (a number below the one suggestsTheNextNumber adds).
    fillValid(form, "4710");
    QVERIFY(saveForm(form));
    // The service stores the birth date as a QDateTime at midnight.
    QCOMPARE(storedDonor(4710).donorBirthDate, std::optional(QDateTime(QDate(1980, 3, 1), QTime(0, 0))));
}

void TestDonorEdit::addedFromTheRegisterWithDefaultGender()
{
    // Opened through the donor register, so the form is pushed on top of it. The first refreshed
    // signal shows the list has loaded before "Add" is clicked.
    auto window = openWindowAt("/DonorsScreen");
    auto* donors = qobject_cast<DonorsScreen*>(window->navigator()->currentPage());
    QSignalSpy refreshed(donors, &DonorsScreen::refreshed);
    QVERIFY(refreshed.wait(10000));
    findIn<QPushButton>(donors, "add_new_donor_button")->click();
    QTRY_COMPARE(window->navigator()->routeNames(), (QStringList{"/DonorsScreen", "/DonorEditScreen"}));
    auto* form = qobject_cast<DonorEditScreen*>(window->navigator()->currentPage());
    // No gender is chosen at first (index -1). The service then stores notSpecified, which column
    // 8 of the table shows as "Not Specified".
    QCOMPARE(findIn<QComboBox>(form, "donor_gender_dropdown")->currentIndex(), -1);
    fillValid(form, "321");
    findIn<QLineEdit>(form, "donor_email_address_field")->setText("thandi@example.org");
    // No answer is queued, so the "Success" dialog waits for "Ok" and the form can be seen still
    // on the stack.
    findIn<QPushButton>(form, "donor_save_button")->click();
    // The success dialog waits for "Ok"; the form closes only then.
    QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Success"));
    QCOMPARE(window->navigator()->routeNames().size(), 2);
    auto* dialog = window->findChild<QDialog*>("kv_dialog");
    QCOMPARE(dialog->windowTitle(), QString("Success"));
    // Only "Ok" on the "Success" dialog pops the form and brings back the register.
    dialog->findChild<QPushButton*>("dialog_ok_button")->click();
    QTRY_COMPARE(window->navigator()->routeNames(), QStringList{"/DonorsScreen"});
    // A second refresh after returning reloads the list that now holds number 321.
    QVERIFY(refreshed.wait(10000));
    bool found = false;
    for (int row = 0; row < donors->tableModel()->rowCount(); ++row) {
        const KVDonorRedacted& d = donors->tableModel()->donorAt(row);
        if (d.donorNumber == 321) {
            found = true;
            QCOMPARE(d.donorGender, DonorGender::notSpecified);
            QCOMPARE(DonorTableModel::cellText(d, 8), QString("Not Specified"));
            QCOMPARE(d.donorEmailAddress, QString("thandi@example.org"));
        }
    }
    QVERIFY(found);
}

void TestDonorEdit::donorNumberTakesDigitsOnly()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* number = findIn<QLineEdit>(form, "donor_number_field");
    number->clear(); // the suggested number
    // keyClicks pass through the field's validator, so every character that is not a digit is
    // dropped: "1a2-3 4.5" becomes "12345".
    QTest::keyClicks(number, "1a2-3 4.5");
    QCOMPARE(number->text(), QString("12345"));
    number->clear();
    // Typing stops at nine digits. Of these fourteen, "123456789" is kept and the rest is refused.
    QTest::keyClicks(number, "12345678901234");
    QCOMPARE(number->text(), QString("123456789"));
    fillValid(form, number->text());
    QVERIFY(saveForm(form));
    // The nine-digit number is stored whole.
    QCOMPARE(storedDonor(123456789).donorNumber, qint64(123456789));
}

void TestDonorEdit::accessibleNamesAndFocus()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* number = findIn<QLineEdit>(form, "donor_number_field");
    // The form puts the focus on the number field once it is shown, so the check polls for it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(number));
    QCOMPARE(accessibleName(number), QString("Donor Nr."));
    QAccessibleInterface* category =
        QAccessible::queryAccessibleInterface(findIn<QComboBox>(form, "donor_category_dropdown"));
    // The combo box gets its spoken name through a Label relation, so the test reads the name of
    // the first related label.
    QCOMPARE(category->relations(QAccessible::Label).value(0).first->text(QAccessible::Name), QString("Category"));
    QCOMPARE(accessibleName(findIn<QPlainTextEdit>(form, "donor_postal_address_field")), QString("Postal Address"));
    QCOMPARE(accessibleName(findIn<QLineEdit>(form, "donor_telephone_number_field")), QString("Telephone Number"));
    QCOMPARE(accessibleName(findIn<QCheckBox>(form, "same_as_physical_address_check_box")),
             QString("Same as Physical Address"));
    QStringList order;
    // Each turn records the focused widget and then presses Tab. The eight entries are the
    // starting field and the next seven stops, in this order.
    for (int i = 0; i < 8; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"donor_number_field", "donor_category_dropdown", "donor_status_dropdown",
                                 "donor_title_field", "donor_first_name_field", "donor_last_name_field",
                                 "donor_initials_field", "donor_trading_name_field"}));
}

void TestDonorEdit::updateRefusedByTheServiceKeepsTheForm()
{
    // The real service answers a valid update with "SUCCESS" or an error status; an answer
    // that is neither comes from the scripted server.
    const KVDonor donor = donor_seed::fetch(_ids[2]);
    test_support::ScopedScriptedBackend scripted;
    // Signs in again so that the save goes to the scripted server, whose answers are queued before
    // each click.
    QVERIFY(test_support::signInAs(test_support::clientRecord()));
    {
        std::unique_ptr<KVPLEODonor> window;
        DonorEditScreen* form = openForm(window, QVariant::fromValue(donor));
        type(form, "donor_trading_name_field", "Karoo Farms (Pty) Ltd");
        // "FAILED" is neither a success nor an error status, so the form shows its general "try
        // again" message.
        scripted.enqueueText("FAILED");
        QSignalSpy saved(form, &DonorEditScreen::saved);
        findIn<QPushButton>(form, "donor_save_button")->click();
        QVERIFY(saved.wait(10000));
        QCOMPARE(saved.first().at(0).toBool(), false);
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 1);
        QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
        QCOMPARE(Dialogs::Seam::shown()[0].text, QString("The donor could not be saved. Please try again."));
        window->findChild<QDialog*>("kv_dialog")->reject();
        QCOMPARE(window->navigator()->currentPage(), static_cast<QWidget*>(form));
        QCOMPARE(findIn<QLineEdit>(form, "donor_trading_name_field")->text(), QString("Karoo Farms (Pty) Ltd"));
        // The last request recorded by the scripted server shows the form used the update
        // endpoint.
        QVERIFY(scripted.requests().last().target.endsWith("donors/update_donor.php"));

        // A refusal with the service's reason shows that reason, not "Please try again".
        scripted.enqueue(400, "text/plain; charset=utf-8", "Field donorLanguage names no language.\n");
        findIn<QPushButton>(form, "donor_save_button")->click();
        // saved.wait waits for a new emission, while the spy keeps the first one.
        QVERIFY(saved.wait(10000));
        QTRY_COMPARE(Dialogs::Seam::shown().size(), 2);
        QCOMPARE(Dialogs::Seam::shown()[1].title, QString("Error"));
        QCOMPARE(Dialogs::Seam::shown()[1].text, QString("Field donorLanguage names no language."));
        QCOMPARE(findIn<QLineEdit>(form, "donor_trading_name_field")->text(), QString("Karoo Farms (Pty) Ltd"));
    }
}

void TestDonorEdit::parentIsAPerson()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* idLabel = findIn<KVTextField>(form, "donor_id_number_field")->labelWidget();
    auto* row = findIn<QWidget>(form, "natural_person_row");
    choose(form, "donor_category_dropdown", "Natural Person");
    choose(form, "donor_id_type_field", "Foreign passport");
    choose(form, "donor_country_of_issue_field", "Namibia");
    // From a natural person to a parent: still a person, nothing emptied.
    choose(form, "donor_category_dropdown", "Parent / Guardian");
    QCOMPARE(idLabel->text(), QString("ID Number"));
    QVERIFY(row->isVisible());
    QCOMPARE(findIn<QComboBox>(form, "donor_id_type_field")->currentText(), QString("Foreign passport"));
    QCOMPARE(findIn<QComboBox>(form, "donor_country_of_issue_field")->currentText(), QString("Namibia"));

    // Saved without a trading name; the stored parent keeps its identity document.
    type(form, "donor_number_field", "880");
    choose(form, "donor_status_dropdown", "Active");
    choose(form, "donor_language_dropdown", "English");
    type(form, "donor_title_field", "Mrs");
    type(form, "donor_first_name_field", "Lerato");
    type(form, "donor_last_name_field", "Dlamini");
    type(form, "donor_id_number_field", "8001015009087");
    Dialogs::Seam::answerNext(true);
    QSignalSpy saved(form, &DonorEditScreen::saved);
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(0).toBool(), true);
    std::optional<qint64> id;
    // The list is reloaded to find the service id of number 880.
    for (const KVDonorRedacted& d : donor_seed::reload()) {
        if (d.donorNumber == 880)
            id = d.donorId;
    }
    QVERIFY(id);
    const KVDonor stored = donor_seed::fetch(*id);
    QCOMPARE(stored.donorCategory, DonorCategory::parentGuardian);
    QCOMPARE(stored.donorIDType, std::optional<QString>("Foreign passport"));
    QCOMPARE(stored.countryOfIssue, std::optional<QString>("Namibia"));
    // The stored trading name is either absent or empty; value_or makes both compare as empty.
    QCOMPARE(stored.donorTradingName.value_or(QString()), QString());
    // The certificate name is built from the stored record by DonorNames, and the expected value
    // does not include the first name.
    QCOMPARE(DonorNames::certificate(stored), QString("Mrs  Dlamini"));

    // A stored parent without a trading name opens and saves as it is.
    Dialogs::Seam::clear();
    std::unique_ptr<KVPLEODonor> editWindow;
    // A stored parent with no trading name opens with the person row shown and saves unchanged.
    DonorEditScreen* edit = openForm(editWindow, QVariant::fromValue(stored));
    QVERIFY(findIn<QWidget>(edit, "natural_person_row")->isVisible());
    Dialogs::Seam::answerNext(true);
    QSignalSpy updated(edit, &DonorEditScreen::saved);
    findIn<QPushButton>(edit, "donor_save_button")->click();
    QVERIFY(updated.wait(10000));
    QCOMPARE(updated.first().at(0).toBool(), true);
}

void TestDonorEdit::sarsDataCheckedAtCapture()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    auto* nature = findIn<QComboBox>(form, "donor_nature_of_person_dropdown");
    QCOMPARE(accessibleName(nature), QString("Nature Of Person"));
    QCOMPARE(accessibleName(findIn<QComboBox>(form, "donor_id_type_field")), QString("ID Type"));
    QCOMPARE(accessibleName(findIn<QComboBox>(form, "donor_country_of_issue_field")), QString("Country Of Issue"));
    // The category proposes the nature of person; the user may choose another.
    const QList<QPair<QString, QString>> proposals = {
        {"Company", "Private company"},         {"Trust / Foundation", "Inter vivos trust"},
        {"Church", "Association not for gain"}, {"School", "Association not for gain"},
        {"Parent / Guardian", "Individual"},    {"Natural Person", "Individual"}};
    for (const auto& [category, proposed] : proposals) {
        choose(form, "donor_category_dropdown", category);
        QCOMPARE(nature->currentText(), proposed);
    }
    QCOMPARE(findIn<QComboBox>(form, "donor_id_type_field")->currentText(), QString("South African ID"));
    QCOMPARE(findIn<QComboBox>(form, "donor_country_of_issue_field")->currentText(), QString("South Africa"));

    fillValid(form, "881");
    // The ID number fails its check digit, and the income tax number has only nine digits.
    type(form, "donor_id_number_field", "8003015000083");
    type(form, "donor_income_tax_number_field", "012345678");
    const qsizetype before = donor_seed::reload().size();
    findIn<QPushButton>(form, "donor_save_button")->click();
    // Both faults are reported at once, and nothing is sent.
    QCOMPARE(messages(form), (Messages{{"donor_id_number_field", "This ID number's check digit is wrong"},
                                       {"donor_income_tax_number_field", "An income tax number has 10 digits"}}));
    // Messages follow the typing; a foreign passport is taken as typed.
    type(form, "donor_income_tax_number_field", " 0001339050 ");
    choose(form, "donor_id_type_field", "Foreign passport");
    // Messages are checked again on each change, with no new Save: ten digits clear the tax
    // message, and a foreign passport has no check digit.
    QCOMPARE(messages(form), Messages{});
    choose(form, "donor_id_type_field", "South African ID");
    // Back to a South African ID, now with a number that passes the check.
    type(form, "donor_id_number_field", "8003015000082");
    QTest::qWait(20);
    // Changing entries never sends anything: no dialog appears and nothing is stored until Save.
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(donor_seed::reload().size(), before);
    Dialogs::Seam::answerNext(true);
    QSignalSpy saved(form, &DonorEditScreen::saved);
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(0).toBool(), true);
    std::optional<qint64> id;
    for (const KVDonorRedacted& d : donor_seed::reload()) {
        if (d.donorNumber == 881)
            id = d.donorId;
    }
    QVERIFY(id);
    KVDonor stored = donor_seed::fetch(*id);
    // The service stores the nature of person in capitals, while the dropdown shows "Individual".
    QCOMPARE(stored.natureOfPerson, std::optional<QString>("INDIVIDUAL"));
    QCOMPARE(stored.donorIDType, std::optional<QString>("South African ID"));
    QCOMPARE(stored.countryOfIssue, std::optional<QString>("South Africa"));
    QCOMPARE(stored.donorIncomeTaxNumber, QString("0001339050"));

    // A type and a country kept as free text by an older record show as they are and must be
    // chosen again.
    stored.donorIDType = QStringLiteral("ID Book");
    stored.countryOfIssue = QStringLiteral("RSA");
    QVERIFY(test_support::await(Providers::donor().updateDonor(*Providers::client().client()->clientIdHash, stored)));
    Dialogs::Seam::clear();
    std::unique_ptr<KVPLEODonor> editWindow;
    DonorEditScreen* edit = openForm(editWindow, QVariant::fromValue(stored));
    auto* idType = findIn<QComboBox>(edit, "donor_id_type_field");
    // An unknown stored value leaves no entry selected and shows as the placeholder text.
    QCOMPARE(idType->currentIndex(), -1);
    QCOMPARE(idType->placeholderText(), QString("ID Book"));
    findIn<QPushButton>(edit, "donor_save_button")->click();
    // Save refuses both fields with messages that name the old values, and no dialog opens.
    QCOMPARE(
        messages(edit),
        (Messages{{"donor_id_type_field", "Choose the ID type again: \"ID Book\" is not in the list"},
                  {"donor_country_of_issue_field", "Choose the country of issue again: \"RSA\" is not in the list"}}));
    QVERIFY(Dialogs::Seam::shown().isEmpty());

    // A company's registration number follows its nature of person.
    std::unique_ptr<KVPLEODonor> companyWindow;
    DonorEditScreen* company = openForm(companyWindow);
    fillValid(company, "882");
    choose(company, "donor_category_dropdown", "Company");
    type(company, "donor_trading_name_field", "Acme (Pty) Ltd");
    // This registration number is refused for the proposed private company and accepted once the
    // nature of person is a foreign company.
    type(company, "donor_id_number_field", "15/123456/07");
    findIn<QPushButton>(company, "donor_save_button")->click();
    QCOMPARE(messages(company),
             (Messages{{"donor_id_number_field", "A company registration number is written YYYY/NNNNNN/NN"}}));
    choose(company, "donor_nature_of_person_dropdown", "Foreign company");
    QCOMPARE(messages(company), Messages{});
}

void TestDonorEdit::suggestsTheNextNumber()
{
    // 4711 becomes the highest stored number, which the check below confirms, so the suggestion
    // must be 4712.
    donor_seed::add(Seed{4711, DonorCategory::trust, "", "", "Fynbos Trust"});
    donor_seed::reload();
    qint64 highest = 0;
    for (const KVDonorRedacted& d : Providers::donor().donors())
        highest = std::max(highest, d.donorNumber);
    QCOMPARE(highest, qint64(4711));
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    QCOMPARE(findIn<QLineEdit>(form, "donor_number_field")->text(), QString("4712"));
    // Edit mode shows the donor's own number, never a suggestion.
    std::unique_ptr<KVPLEODonor> editWindow;
    // Donor 1 opened for editing shows its own number, not the suggestion of 4712.
    DonorEditScreen* edit = openForm(editWindow, QVariant::fromValue(donor_seed::fetch(_ids[1])));
    QCOMPARE(findIn<QLineEdit>(edit, "donor_number_field")->text(), QString("1"));
}

void TestDonorEdit::longStoredNumberKeptWhole()
{
    // Seeded directly with ten digits, one more than typing allows.
    const KVDonor stored = donor_seed::add(Seed{1234567890, DonorCategory::church, "", "", "Groote Kerk"});
    donor_seed::reload();
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window, QVariant::fromValue(stored));
    auto* number = findIn<QLineEdit>(form, "donor_number_field");
    // The form shows the stored number whole and saves it unchanged.
    QCOMPARE(number->text(), QString("1234567890"));
    type(form, "donor_trading_name_field", "Groote Kerk Kaapstad");
    Dialogs::Seam::answerNext(true);
    QSignalSpy saved(form, &DonorEditScreen::saved);
    findIn<QPushButton>(form, "donor_save_button")->click();
    QVERIFY(saved.wait(10000));
    QCOMPARE(saved.first().at(0).toBool(), true);
    const KVDonor after = donor_seed::fetch(*stored.donorId);
    QCOMPARE(after.donorNumber, qint64(1234567890));
    QCOMPARE(after.donorTradingName, std::optional<QString>("Groote Kerk Kaapstad"));

    // Typing a new number keeps the nine-digit limit; the stored one can be typed back whole.
    std::unique_ptr<KVPLEODonor> again;
    form = openForm(again, QVariant::fromValue(after));
    number = findIn<QLineEdit>(form, "donor_number_field");
    number->setFocus();
    // Moves the cursor to the end without selecting. Backspace then leaves the nine digits
    // "123456789".
    number->end(false);
    QTest::keyClick(number, Qt::Key_Backspace);
    QCOMPARE(number->text(), QString("123456789"));
    // "1234567891" would be a new ten-digit number, so the key is refused.
    QTest::keyClick(number, Qt::Key_1);
    QCOMPARE(number->text(), QString("123456789")); // a new ten-digit number is refused
    QTest::keyClick(number, Qt::Key_0);
    QCOMPARE(number->text(), QString("1234567890")); // the stored one is whole again
}

void TestDonorEdit::contactDetailsCheckedAtCapture_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("telephone");
    QTest::addColumn<Messages>("expected");
    // The expected messages, shared by the rows below.
    const QString badEmail = "Email not valid: enter an address such as name@example.co.za";
    const QString badPhone = "Use digits, blanks and + ( ) - only, such as 082 555 1234";
    QTest::newRow("e-mail cut off") << "thabo.mokoena@"
                                    << ""
                                    << "" << Messages{{"donor_email_address_field", badEmail}};
    QTest::newRow("letters in the telephone") << ""
                                              << ""
                                              << "082 555 12ab" << Messages{{"donor_telephone_number_field", badPhone}};
    // The mobile number starts with the letter O, not a zero.
    QTest::newRow("letters in the mobile") << "thabo@example.co.za"
                                           << "O82 555 1234"
                                           << "" << Messages{{"donor_mobile_number_field", badPhone}};
}

void TestDonorEdit::contactDetailsCheckedAtCapture()
{
    QFETCH(QString, email);
    QFETCH(QString, mobile);
    QFETCH(QString, telephone);
    QFETCH(Messages, expected);
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    // No row saves, so the same number 9001 stays free for every row.
    fillValid(form, "9001");
    type(form, "donor_email_address_field", email);
    type(form, "donor_mobile_number_field", mobile);
    type(form, "donor_telephone_number_field", telephone);
    const qsizetype before = donor_seed::reload().size();
    findIn<QPushButton>(form, "donor_save_button")->click();
    // Only the faulty field shows a message, and none of the rows send a request or store a donor.
    QCOMPARE(messages(form), expected);
    QTest::qWait(50);
    QVERIFY(Dialogs::Seam::shown().isEmpty());
    QCOMPARE(donor_seed::reload().size(), before);
}

void TestDonorEdit::messagesClearAndTheFirstFaultIsShown()
{
    std::unique_ptr<KVPLEODonor> window;
    DonorEditScreen* form = openForm(window);
    // A fixed size, so that scrolled to the top the telephone field at the foot of the form starts
    // out of view.
    window->resize(1250, 700);
    fillValid(form, "9002");
    type(form, "donor_telephone_number_field", "021 555 12x4");
    auto* scroll = form->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(0);
    findIn<QPushButton>(form, "donor_save_button")->click();
    // The only fault, at the foot of the form, comes into view with the focus.
    auto* telephone = findIn<QLineEdit>(form, "donor_telephone_number_field");
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(telephone));
    auto* field = findIn<KVTextField>(form, "donor_telephone_number_field");
    // The whole field, mapped into viewport coordinates, must lie inside the viewport, not only
    // the line edit.
    const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
    // Fixing it takes the message away at once; a category change clears the names' messages.
    telephone->end(false);
    QTest::keyClick(telephone, Qt::Key_Backspace); // "021 555 12x": still wrong
    QCOMPARE(field->errorText(), QString("Use digits, blanks and + ( ) - only, such as 082 555 1234"));
    // Removing the "x" leaves "021 555 12", which is valid, so the message goes at once without a
    // Save.
    QTest::keyClick(telephone, Qt::Key_Backspace);
    QCOMPARE(field->errorText(), QString());
    // Typing "34" gives a full valid number, so the telephone is no longer a fault when Save is
    // pressed again.
    QTest::keyClicks(telephone, "34");
    type(form, "donor_first_name_field", "");
    findIn<QPushButton>(form, "donor_save_button")->click();
    // The first name is now the only fault, so it gets the message and the focus.
    QCOMPARE(findIn<KVTextField>(form, "donor_first_name_field")->errorText(), QString("Required"));
    QCOMPARE(QApplication::focusWidget(), findIn<QLineEdit>(form, "donor_first_name_field"));
    // Switching to Company clears the names' messages. A trading-name message appears only on the
    // next Save.
    choose(form, "donor_category_dropdown", "Company");
    QCOMPARE(findIn<KVTextField>(form, "donor_first_name_field")->errorText(), QString());
    QCOMPARE(findIn<KVTextField>(form, "donor_trading_name_field")->errorText(), QString());
    QVERIFY(Dialogs::Seam::shown().isEmpty());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The theme is applied before any window is built, so every form in the run uses it.
    Theme::apply(app);
    TestDonorEdit test;
    // qExec runs the slots in declared order; the process exit code is non-zero when a check
    // fails.
    return QTest::qExec(&test, argc, argv);
}

#include "test_donor_edit.moc"
