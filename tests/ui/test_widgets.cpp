// The shared look and parts: field rules, dialogs, floating messages, the modal spinner, the
// file opener, the navigator and the route table; the keyboard (Enter, Escape, Alt+Left, focus
// coming back), and what is drawn for check boxes, drop-down lists and focus.
#include "classes/validation/kv_email_validator.h"
#include "client_fixture.h"
#include "constants_network.h"
#include "core/nv_network.h"
#include "kv_client.h"
#include "kv_donor.h"
#include "kv_pleo_donor.h"
#include "kv_receipt.h"
#include "navigator.h"
#include "task_wait.h"
#include "theme/input_decorations.h"
#include "theme/theme.h"
#include "widgets/date_picker.h"
#include "widgets/dialogs.h"
#include "widgets/edit_form_frame.h"
#include "widgets/file_opener.h"
#include "widgets/floating_message.h"
#include "widgets/loading_spinner.h"
#include "widgets/title_bar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Coroutines that outlive a statement take their state as parameters, never as lambda captures.
QCoro::Task<> alertThenMark(QWidget* window, bool* done)
{
    // The flag is raised only after the awaited alert resumes, so a test that still finds *done
    // false knows the dialog has not been answered yet; window and done must outlive the task.
    co_await Dialogs::alert(window, QString::fromLatin1("Error"), QString::fromLatin1("Something went wrong."));
    *done = true;
}

// The answer is stored before done is raised, so a caller that sees *done true can read *answer at
// once.
QCoro::Task<> confirmThenMark(QWidget* window, bool* answer, bool* done)
{
    *answer = co_await Dialogs::confirm(window, QString::fromLatin1("Delete?"), QString::fromLatin1("Really?"));
    *done = true;
}

// The date range handed to the picker runs from 1 January 1900 to the current date, taken when the
// coroutine starts; picked receives whatever optional the picker resumes with.
QCoro::Task<> pickInto(QWidget* window, QDate initial, std::optional<QDate>* picked, bool* done)
{
    *picked = co_await DatePicker::pick(window, QString::fromLatin1("Birth Date"), initial, QDate(1900, 1, 1),
                                        QDate::currentDate());
    *done = true;
}

// The result is written only when the push resumes; navigatorReplaceAllLeavesOneRoute relies on it
// then holding an invalid QVariant for a route that was removed rather than popped.
QCoro::Task<> pushThenKeep(Navigator* navigator, std::optional<QVariant>* result)
{
    *result = co_await navigator->push(QString::fromLatin1("/B"));
}
} // namespace

// Each private slot is a QtTest case run by QTest::qExec from main; a slot ending in _data feeds
// its rows to the slot of the same name without the suffix.
class TestWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldRules_data();
    void fieldRules();
    void textFieldShowsAndClearsItsMessage();
    void messageGoesAsSoonAsTheFieldIsFixed();
    void fieldInErrorKeepsARedBox();
    void firstFaultScrollsIntoViewAndTakesFocus();
    void datePickerKeepsATypedYear();
    void serviceReasonShownForRefusalsTheUserCanFix_data();
    void serviceReasonShownForRefusalsTheUserCanFix();
    void alertRecordsAndClosesOnItsButton();
    void confirmAnswersYesAndNo();
    void floatingMessageTellsTransportFromOtherFailures();
    void spinnerIgnoresEscapeAndClicksAndLeavesOnOnePop();
    void fileOpenerRecordsInsteadOfLaunching();
    void navigatorPushCompletesOnPop();
    void navigatorReplaceAllLeavesOneRoute();
    void routeTableRefusesUnknownNamesAndWrongArguments();
    void enterPressesTheFocusedButton();
    void enterAndEscapeAnswerDialogs();
    void focusReturnsAfterAPushedRouteOrADialogCloses();
    void escapeAndAltLeftLeaveAScreenWithABackButton();
    void editFormFrameSavesAndCancelsFromTheKeyboard();
    void checkBoxesShowTheirBoxAndTick();
    void dropDownListShowsItsHighlightedRow();
    void focusIsVisibleOnEveryKindOfControl_data();
    void focusIsVisibleOnEveryKindOfControl();
};

// Each row gives a rule name, the text to check and the expected message; an empty message column
// means the validator must return no message at all, which fieldRules checks as nullopt.
void TestWidgets::fieldRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: valid
    // An empty address gets its own message, separate from the one for a malformed address.
    QTest::newRow("email empty") << "email"
                                 << ""
                                 << "Email can't be empty";
    // Read together, the plain email rows expect any text with both an at sign and a dot to pass
    // in either order, while text lacking either, or a single blank, fails.
    QTest::newRow("email at without dot") << "email"
                                          << "ann@example"
                                          << "Email not valid";
    QTest::newRow("email dot without at") << "email"
                                          << "ann.example.org"
                                          << "Email not valid";
    QTest::newRow("email blank") << "email"
                                 << " "
                                 << "Email not valid";
    QTest::newRow("email normal") << "email"
                                  << "ann@example.org"
                                  << "";
    // A dot before the at sign with nothing else around them is still accepted by the plain rule.
    QTest::newRow("email dot before at") << "email"
                                         << ".@"
                                         << "";
    // Blanks at either end are not stripped and do not make the address fail.
    QTest::newRow("email not trimmed") << "email"
                                       << " a@b.c "
                                       << "";
    // The length limit lies between 5 and 6: five characters give "too short", six pass.
    QTest::newRow("password empty") << "password"
                                    << ""
                                    << "Password can't be empty";
    QTest::newRow("password 1") << "password"
                                << "x"
                                << "Password is too short";
    QTest::newRow("password 5") << "password"
                                << "12345"
                                << "Password is too short";
    QTest::newRow("password 6") << "password"
                                << "123456"
                                << "";
    // Blanks count toward the length, so six spaces pass.
    QTest::newRow("password blanks count") << "password"
                                           << "      "
                                           << "";
    // One character outside the basic plane is two UTF-16 code units.
    QTest::newRow("password utf16 units") << "password"
                                          << QString::fromUtf8("ab\xF0\x9F\x98\x80"
                                                               "cd")
                                          << "";
    // The required rule refuses only the empty string; one blank counts as content.
    QTest::newRow("required empty") << "required"
                                    << ""
                                    << "Required.";
    QTest::newRow("required blank") << "required"
                                    << " "
                                    << "";
    QTest::newRow("required text") << "required"
                                   << "x"
                                   << "";
    // Addresses and numbers captured to be printed: empty passes, the shape is checked.
    const QString badEmail = "Email not valid: enter an address such as name@example.co.za";
    // Unlike the plain rule, the captured rule lets empty pass and checks shape strictly: the rows
    // expect one at sign, text before it, no blank inside, and a dot in the domain that is not its
    // last character.
    QTest::newRow("captured email empty") << "capturedEmail"
                                          << ""
                                          << "";
    QTest::newRow("captured email normal") << "capturedEmail"
                                           << "thabo.mokoena@example.co.za"
                                           << "";
    QTest::newRow("captured email cut off") << "capturedEmail"
                                            << "thabo.mokoena@" << badEmail;
    QTest::newRow("captured email without domain dot") << "capturedEmail"
                                                       << "thabo@example" << badEmail;
    QTest::newRow("captured email dot at the end") << "capturedEmail"
                                                   << "thabo@example." << badEmail;
    QTest::newRow("captured email two at signs") << "capturedEmail"
                                                 << "a@b@c.org" << badEmail;
    QTest::newRow("captured email blank inside") << "capturedEmail"
                                                 << "thabo @example.org" << badEmail;
    QTest::newRow("captured email nothing before at") << "capturedEmail"
                                                      << "@example.org" << badEmail;
    // The rows expect digits, blanks, plus, parentheses and hyphens to be allowed, but at least
    // one digit is needed: "+()-" alone fails, and a slash fails like letters.
    const QString badPhone = "Use digits, blanks and + ( ) - only, such as 082 555 1234";
    QTest::newRow("telephone empty") << "telephone"
                                     << ""
                                     << "";
    QTest::newRow("telephone local") << "telephone"
                                     << "082 555 1234"
                                     << "";
    QTest::newRow("telephone international") << "telephone"
                                             << "+27 (21) 555-1234"
                                             << "";
    QTest::newRow("telephone letters") << "telephone"
                                       << "082 555 12ab" << badPhone;
    QTest::newRow("telephone signs only") << "telephone"
                                          << "+()-" << badPhone;
    QTest::newRow("telephone slash") << "telephone"
                                     << "021/555 1234" << badPhone;
}

// Any rule name not matched by the branches below, "required" included, goes to
// KVRequiredFieldValidator.
void TestWidgets::fieldRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, text);
    QFETCH(QString, message);
    std::optional<QString> result;
    if (rule == "email")
        result = KVEmailFieldValidator::validate(text);
    else if (rule == "password")
        result = KVPasswordFieldValidator::validate(text);
    else if (rule == "capturedEmail")
        result = KVEmailFieldValidator::validateCaptured(text);
    else if (rule == "telephone")
        result = KVTelephoneFieldValidator::validate(text);
    else
        result = KVRequiredFieldValidator::validate(text);
    // Both comparisons are needed: value_or turns nullopt into an empty string, so a validator
    // returning an empty string where nullopt is expected would pass this line and fail only the
    // next.
    QCOMPARE(result.value_or(QString()), message);
    QCOMPARE(result.has_value(), !message.isEmpty());
}

void TestWidgets::textFieldShowsAndClearsItsMessage()
{
    KVTextField field("some_field", "Some", FieldDecoration::secondaryTextFormFieldDecoration);
    field.setRule(&KVRequiredFieldValidator::validate);
    field.show();
    // The object name given to the constructor ends up on the inner line edit, so findChild by
    // that name returns lineEdit().
    QCOMPARE(field.findChild<QLineEdit*>("some_field"), field.lineEdit());
    // Validating empty text under the required rule fails, fills the message and sets the line
    // edit's dynamic "error" property to true.
    QVERIFY(!field.validate());
    QCOMPARE(field.errorText(), QString("Required."));
    // The label can report visible only because the field was shown above; a child of an unshown
    // widget is never visible.
    QVERIFY(field.errorLabel()->isVisible());
    QCOMPARE(field.lineEdit()->property("error").toBool(), true);
    field.setText("x");
    QVERIFY(field.validate());
    QCOMPARE(field.errorText(), QString());
    QVERIFY(!field.errorLabel()->isVisible());
    QCOMPARE(field.lineEdit()->property("error").toBool(), false);
}

void TestWidgets::messageGoesAsSoonAsTheFieldIsFixed()
{
    // Each kind of field: the message shows after validate() and goes with the fixing edit,
    // with no second validate(); an edit that does not fix it leaves the message.
    QWidget form;
    auto* line = new KVTextField("line", "Line", FieldDecoration::secondaryTextFormFieldDecoration, &form);
    // Fewer than 3 characters give "Too short", so "ab" keeps the message and the third key, "c",
    // makes the field valid.
    line->setRule([](const QString& t) { return t.size() < 3 ? std::optional<QString>("Too short") : std::nullopt; });
    auto* area = new KVTextAreaField("area", "Area", 3, &form);
    area->setRule(&KVRequiredFieldValidator::validate);
    auto* drop = new KVDropdownField("drop", "Drop", &form);
    drop->comboBox()->addItems({"One", "Two"});
    // Index -1 leaves no item selected, so the text is empty and the dropdown's rule fails at
    // first.
    drop->comboBox()->setCurrentIndex(-1);
    drop->setRule([](const QString& t) { return t.isEmpty() ? std::optional<QString>("Required") : std::nullopt; });
    form.show();
    // All three fields must fail here so that each has a message to lose below.
    QVERIFY(!line->validate());
    QVERIFY(!area->validate());
    QVERIFY(!drop->validate());
    // keyClicks sends real key events, so the field reruns its rule on each edit; "ab" is still
    // short and the message stays.
    QTest::keyClicks(line->lineEdit(), "ab");
    QCOMPARE(line->errorText(), QString("Too short"));
    QCOMPARE(line->lineEdit()->property("error").toBool(), true);
    QTest::keyClicks(line->lineEdit(), "c");
    QCOMPARE(line->errorText(), QString());
    QCOMPARE(line->lineEdit()->property("error").toBool(), false);
    // One character is enough for the required rule on the area field.
    QTest::keyClicks(area->textEdit(), "x");
    QCOMPARE(area->errorText(), QString());
    QCOMPARE(area->textEdit()->property("error").toBool(), false);
    // Choosing index 1, "Two", gives non-empty text and clears the dropdown's message without any
    // key press.
    drop->comboBox()->setCurrentIndex(1);
    QCOMPARE(drop->errorText(), QString());
    QCOMPARE(drop->comboBox()->property("error").toBool(), false);
    // A field never validated shows nothing while typed into.
    line->setText("");
    QCOMPARE(line->errorText(), QString());
}

void TestWidgets::fieldInErrorKeepsARedBox()
{
    // The field is drawn, not asked: the border on all four sides is red, not only below.
    QWidget form;
    // A white background keeps the grabbed pixels away from the red being looked for.
    form.setStyleSheet("background: white;");
    auto* field = new KVTextField("boxed", "Boxed", FieldDecoration::secondaryTextFormFieldDecoration, &form);
    field->setRule(&KVRequiredFieldValidator::validate);
    field->setFixedWidth(300);
    auto* other = new QLineEdit(&form); // takes the focus, so the box shows its resting width
    other->move(0, 200);
    form.resize(320, 240);
    form.show();
    other->setFocus();
    QVERIFY(!field->validate());
    // processEvents lets pending polish and paint events run so the grab shows the style for the
    // error state.
    QApplication::processEvents();
    const QImage image = field->lineEdit()->grab().toImage();
    const QColor red = Theme::red;
    // A pixel counts as red when every channel lies within 40 of Theme::red; a pixel off by 39 in
    // green still matches, one off by 40 does not.
    const auto isRed = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return qAbs(c.red() - red.red()) < 40 && qAbs(c.green() - red.green()) < 40 && qAbs(c.blue() - red.blue()) < 40;
    };
    const int w = image.width();
    const int h = image.height();
    // Sampling the outermost column or row at the middle of each side tells a full border from an
    // underline only.
    QVERIFY2(isRed(0, h / 2), "left side");
    QVERIFY2(isRed(w - 1, h / 2), "right side");
    QVERIFY2(isRed(w / 2, 0), "top side");
    QVERIFY2(isRed(w / 2, h - 1), "bottom side");
    field->setText("fixed");
    QApplication::processEvents();
    const QImage fixed = field->lineEdit()->grab().toImage();
    const QColor side = fixed.pixelColor(0, fixed.height() / 2);
    // After the text is corrected, the left edge must be at least 40 away from red in the red or
    // green channel; blue is not checked.
    QVERIFY2(qAbs(side.red() - red.red()) >= 40 || qAbs(side.green() - red.green()) >= 40, "red after the fix");
}

void TestWidgets::firstFaultScrollsIntoViewAndTakesFocus()
{
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    QList<KVTextField*> fields;
    // Thirty fields make the column far taller than the 300-pixel scroll area, so the top fields
    // can be scrolled out of sight.
    for (int i = 0; i < 30; ++i) {
        auto* field = new KVTextField(QString("field_%1").arg(i), QString("Field %1").arg(i),
                                      FieldDecoration::secondaryTextFormFieldDecoration, body);
        field->setRule(&KVRequiredFieldValidator::validate);
        // Every field starts valid, so only the one emptied below fails.
        field->setText("filled");
        column->addWidget(field);
        fields << field;
    }
    scroll.setWidget(body);
    scroll.resize(400, 300);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    // Scrolled to the bottom (where "Save" would be), a field near the top fails.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    // The field at index 2 lies near the top and is out of view once the scroll bar is at its
    // maximum.
    KVTextField* faulty = fields[2];
    faulty->setText("");
    QVERIFY(!faulty->validate());
    // revealFault gets the field and the widget that should take focus; QTRY_COMPARE polls the
    // event loop, so focus given after a queued step still passes.
    revealFault(faulty, faulty->lineEdit());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(faulty->lineEdit()));
    // The field and its message lie inside the viewport.
    const QRect shown(faulty->mapTo(scroll.viewport(), QPoint(0, 0)), faulty->size());
    QVERIFY2(
        scroll.viewport()->rect().contains(shown),
        qPrintable(
            QString("field at %1..%2 of %3").arg(shown.top()).arg(shown.bottom()).arg(scroll.viewport()->height())));
    QVERIFY(faulty->errorLabel()->isVisible());
}

void TestWidgets::datePickerKeepsATypedYear()
{
    // Typing a year into the calendar's year editor and pressing Enter once took today's date.
    QWidget window;
    window.resize(600, 500);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    std::optional<QDate> picked;
    bool done = false;
    // The coroutine runs until the picker's dialog is up and then waits, so the dialog can be
    // looked up right after the call.
    auto task = pickInto(&window, QDate(2001, 3, 31), &picked, &done);
    auto* dialog = window.findChild<QDialog*>("date_picker_dialog");
    QVERIFY(dialog && dialog->isVisible());
    auto* calendar = dialog->findChild<QCalendarWidget*>("date_picker_calendar");
    // These are QCalendarWidget's own child widgets, found by object name; the year editor stays
    // hidden until the year button is clicked.
    auto* yearButton = calendar->findChild<QWidget*>("qt_calendar_yearbutton");
    auto* yearEdit = calendar->findChild<QSpinBox*>("qt_calendar_yearedit");
    QVERIFY(yearButton && yearEdit);
    QTest::mouseClick(yearButton, Qt::LeftButton);
    QTRY_VERIFY(yearEdit->isVisible());
    yearEdit->setFocus();
    // selectAll makes the typed digits replace the shown year instead of being added to it.
    yearEdit->selectAll();
    QTest::keyClicks(yearEdit, "1980");
    QTest::keyClick(yearEdit, Qt::Key_Return);
    // Enter finished the year only: the dialog is still open, on the same day of 1980.
    QTest::qWait(50);
    QVERIFY(!done);
    QVERIFY(dialog->isVisible());
    // The month and day of the initial date, 31 March, are kept; only the year changed.
    QCOMPARE(calendar->selectedDate(), QDate(1980, 3, 31));
    QCOMPARE(calendar->yearShown(), 1980);
    // A second Enter takes the day.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(done);
    QCOMPARE(picked, std::optional(QDate(1980, 3, 31)));

    // A 29 February moved into a year without one becomes the 28th; OK takes the typed year.
    done = false;
    // Each call builds a new dialog while earlier ones may remain as hidden children, so the loop
    // keeps the visible one.
    auto again = pickInto(&window, QDate(2004, 2, 29), &picked, &done);
    QDialog* second = nullptr;
    for (QDialog* d : window.findChildren<QDialog*>("date_picker_dialog")) {
        if (d->isVisible())
            second = d;
    }
    QVERIFY(second);
    calendar = second->findChild<QCalendarWidget*>("date_picker_calendar");
    yearEdit = calendar->findChild<QSpinBox*>("qt_calendar_yearedit");
    QTest::mouseClick(calendar->findChild<QWidget*>("qt_calendar_yearbutton"), Qt::LeftButton);
    QTRY_VERIFY(yearEdit->isVisible());
    yearEdit->setFocus();
    yearEdit->selectAll();
    QTest::keyClicks(yearEdit, "1999");
    // Keypad Enter here, where Return was used above: both end the year edit.
    QTest::keyClick(yearEdit, Qt::Key_Enter);
    // 1999 has no 29 February, so the selected date moves to the 28th.
    QCOMPARE(calendar->selectedDate(), QDate(1999, 2, 28));
    second->findChild<QPushButton*>("date_picker_ok")->click();
    QTRY_VERIFY(done);
    QCOMPARE(picked, std::optional(QDate(1999, 2, 28)));
}

// The rows expect the body to be shown only for 400, 409 and 422, and only when it reads as one
// line of plain text; a trailing newline is dropped.
void TestWidgets::serviceReasonShownForRefusalsTheUserCanFix_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shown");
    const QString generic = "The server could not complete the request. Please try again.";
    QTest::newRow("400 with a reason") << 400 << "Field donorLanguage names no language.\n"
                                       << "Field donorLanguage names no language.";
    QTest::newRow("409 with a reason") << 409 << "Receipt number already exists for this donor.\n"
                                       << "Receipt number already exists for this donor.";
    QTest::newRow("422 with a reason") << 422 << "The logo may have at most 1024 x 1024 pixels.\n"
                                       << "The logo may have at most 1024 x 1024 pixels.";
    // An empty body, a bare upper-case word, JSON, HTML or more than one line all fall back to the
    // generic text.
    QTest::newRow("400 without a body") << 400 << "" << generic;
    QTest::newRow("400 with a code word") << 400 << "FAILED" << generic;
    QTest::newRow("400 with JSON") << 400 << "{\"error\": \"bad thing.\"}" << generic;
    QTest::newRow("400 with a page") << 400 << "<html><body>Bad request.</body></html>" << generic;
    QTest::newRow("400 with many lines") << 400 << "First line.\nSecond line." << generic;
    // 500 and 401 get the generic text even with a one-line reason.
    QTest::newRow("500 with a reason") << 500 << "Internal error.\n" << generic;
    QTest::newRow("401 with a reason") << 401 << "Not signed in.\n" << generic;
}

void TestWidgets::serviceReasonShownForRefusalsTheUserCanFix()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, shown);
    // RequestFailure::message takes a std::exception_ptr, so each case builds one with
    // make_exception_ptr instead of throwing.
    QCOMPARE(RequestFailure::message(std::make_exception_ptr(NVNetworkException(status, body))), shown);
}

void TestWidgets::alertRecordsAndClosesOnItsButton()
{
    // Clearing the record first makes shown() hold only this test's dialog, so its size is 1 and
    // index 0 is this alert.
    Dialogs::Seam::clear();
    QWidget window;
    window.show();
    bool done = false;
    // The task runs up to the alert's co_await and waits there; the record and the open dialog are
    // checked meanwhile.
    auto task = alertThenMark(&window, &done);
    QCOMPARE(Dialogs::Seam::shown().size(), 1);
    QCOMPARE(Dialogs::Seam::shown()[0].title, QString("Error"));
    QCOMPARE(Dialogs::Seam::shown()[0].text, QString("Something went wrong."));
    QCOMPARE(Dialogs::Seam::shown()[0].buttons, QStringList{"Ok"});
    // Open and modal until its button is pressed; no answer was queued.
    auto* dialog = window.findChild<QDialog*>("kv_dialog");
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->findChild<QLabel*>("dialog_title")->text(), QString("Error"));
    // Waiting 20 ms shows that, with no answer queued, the alert does not finish by itself.
    QTest::qWait(20);
    QVERIFY(!done);
    auto* ok = dialog->findChild<QPushButton*>("dialog_ok_button");
    QCOMPARE(ok->text(), QString("Ok"));
    // The click lets the coroutine resume; QTRY_VERIFY spins the event loop until it reaches the
    // line that sets done.
    ok->click();
    QTRY_VERIFY(done);
}

void TestWidgets::confirmAnswersYesAndNo()
{
    Dialogs::Seam::clear();
    QWidget window;
    window.show();
    // Queued answers are used in order: the first confirm gets false, the second true.
    Dialogs::Seam::answerNext(false);
    Dialogs::Seam::answerNext(true);
    // test_support::await drives each task to its result; the queued answers let both complete
    // without any button being pressed.
    const bool first = test_support::await(Dialogs::confirm(&window, "Logout?", "Sure?"));
    const bool second = test_support::await(Dialogs::confirm(&window, "Logout?", "Sure?"));
    QCOMPARE(first, false);
    QCOMPARE(second, true);
    QCOMPARE(Dialogs::Seam::shown().size(), 2);
    // Buttons are recorded in order, No before Yes.
    QCOMPARE(Dialogs::Seam::shown()[1].buttons, (QStringList{"No", "Yes"}));

    // A real press on "Yes" without the seam.
    bool answer = false;
    bool done = false;
    auto task = confirmThenMark(&window, &answer, &done);
    // Dialogs from earlier in the test may still exist as children, so the loop keeps the last
    // visible one it finds.
    QDialog* dialog = nullptr;
    for (QDialog* d : window.findChildren<QDialog*>("kv_dialog")) {
        if (d->isVisible())
            dialog = d;
    }
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>("dialog_yes_button")->click();
    QTRY_VERIFY(done);
    QVERIFY(answer);
}

void TestWidgets::floatingMessageTellsTransportFromOtherFailures()
{
    // Clearing first makes the count below come out at exactly 3, one per show call.
    FloatingMessage::clearMessages();
    QWidget window;
    window.resize(800, 600);
    window.show();
    const auto transport =
        std::make_exception_ptr(NVTransportException(QNetworkReply::ConnectionRefusedError, "refused"));
    const auto refused = std::make_exception_ptr(NVNetworkException());
    const auto other = std::make_exception_ptr(std::runtime_error("not JSON"));
    FloatingMessage::show(&window, RequestFailure::message(transport));
    QCOMPARE(FloatingMessage::lastMessage(),
             QString("Could not reach the server. Please check your connection and try again."));
    auto* toast = window.findChild<QLabel*>("floating_message");
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    // In the 600-pixel-high window the message must lie in the lower half: top below 300, bottom
    // no lower than 600.
    QVERIFY(toast->geometry().bottom() <= window.height());
    QVERIFY(toast->geometry().top() > window.height() / 2);
    FloatingMessage::show(&window, RequestFailure::message(refused));
    // The network and unrelated failures share one text; only the transport failure gets the
    // connection message.
    QCOMPARE(FloatingMessage::lastMessage(), QString("The server could not complete the request. Please try again."));
    FloatingMessage::show(&window, RequestFailure::message(other));
    QCOMPARE(FloatingMessage::lastMessage(), QString("The server could not complete the request. Please try again."));
    QCOMPARE(FloatingMessage::messages().size(), 3);
}

void TestWidgets::spinnerIgnoresEscapeAndClicksAndLeavesOnOnePop()
{
    // The real route table: the spinner is the route "/LoadingSpinner" over the screen.
    QStackedWidget stack;
    stack.resize(600, 400);
    int presses = 0;
    QPushButton* button = nullptr;
    // The factory builds the real spinner route through KVPLEODonor::buildRoute, a plain label for
    // any other unlisted name, and for "/Screen" a page whose button and Escape shortcut both add
    // to presses.
    Navigator navigator(&stack, [&](const QString& name, const QVariant& argument) -> QWidget* {
        if (name == LoadingSpinner::routeName)
            return KVPLEODonor::buildRoute(name, argument);
        if (name != QLatin1String("/Screen"))
            return new QLabel(name);
        auto* page = new QWidget;
        button = new QPushButton("Press", page);
        // The lambdas capture presses by reference; it, like button, lives for the whole test.
        connect(button, &QPushButton::clicked, [&] { ++presses; });
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), page);
        connect(escape, &QShortcut::activated, [&] { ++presses; });
        return page;
    });
    navigator.replaceAll("/Home");
    auto pushed = navigator.push("/Screen");
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));

    // The spinner is shown from a widget on the screen; the route names then show it pushed as a
    // third route.
    LoadingSpinner::show(button);
    QCOMPARE(navigator.routeNames(), (QStringList{"/Home", "/Screen", "/LoadingSpinner"}));
    QVERIFY(LoadingSpinner::isShownOver(&stack));
    // The stacked widget shows one page at a time, so the screen's button is hidden, not merely
    // covered.
    QVERIFY(!button->isVisible());
    QWidget* spinner = navigator.currentPage();
    // Escape, Space and a click on the spinner page must neither pop its route nor reach the
    // screen under it, so presses stays 0.
    QTest::keyClick(spinner, Qt::Key_Escape);
    QTest::keyClick(spinner, Qt::Key_Space);
    QTest::mouseClick(spinner, Qt::LeftButton);
    QCOMPARE(navigator.routeNames(), (QStringList{"/Home", "/Screen", "/LoadingSpinner"}));
    QCOMPARE(presses, 0);

    // The caller's one pop removes the spinner and leaves its screen.
    navigator.pop();
    QCOMPARE(navigator.routeNames(), (QStringList{"/Home", "/Screen"}));
    QVERIFY(!LoadingSpinner::isShownOver(&stack));
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 1);
}

void TestWidgets::fileOpenerRecordsInsteadOfLaunching()
{
    // In recording mode open() stores the path and reports success instead of handing the file to
    // another program.
    FileOpener::setRecording(true);
    FileOpener::clearOpenedPaths();
    QVERIFY(FileOpener::open("/tmp/Donors.xlsx"));
    QCOMPARE(FileOpener::openedPaths(), QStringList{"/tmp/Donors.xlsx"});
    // The name is queued before the picker is asked; the caption passed in is recorded.
    FilePicker::setNextFileName("/tmp/logo.png");
    QCOMPARE(FilePicker::getOpenFileName(nullptr, "Pick", "*.png"), QString("/tmp/logo.png"));
    QCOMPARE(FilePicker::askedCaptions(), QStringList{"Pick"});
    // Clearing last keeps the picker's queued state from carrying into later tests.
    FilePicker::clear();
}

namespace {
// Factory shared by the navigator tests: "/missing" throws RouteError so a failing build can be
// tested, and any other name becomes a label showing that name.
QWidget* labelPage(const QString& name, const QVariant&)
{
    if (name == "/missing")
        throw RouteError("no route");
    return new QLabel(name);
}
} // namespace

void TestWidgets::navigatorPushCompletesOnPop()
{
    QStackedWidget stack;
    Navigator navigator(&stack, &labelPage);
    navigator.replaceAll("/A");
    // A widget placed inside the current page finds the navigator through Navigator::of.
    auto* page = new QLabel("inside", navigator.currentPage());
    QCOMPARE(Navigator::of(page), &navigator);

    std::optional<QVariant> result;
    // The push waits until "/B" is popped, so result is still empty right after the call.
    auto task = pushThenKeep(&navigator, &result);
    QCOMPARE(navigator.routeNames(), (QStringList{"/A", "/B"}));
    QVERIFY(!result);
    // The value given to pop is what the waiting push resumes with.
    navigator.pop(QVariant(42));
    QCOMPARE(navigator.routeNames(), QStringList{"/A"});
    // QTRY_VERIFY spins the event loop, since the waiting coroutine may resume after pop returns.
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->toInt(), 42);
    // The last route is never popped.
    navigator.pop();
    QCOMPARE(navigator.routeNames(), QStringList{"/A"});
    // The stack still shows the "/A" label after the refused pop.
    QCOMPARE(static_cast<QLabel*>(stack.currentWidget())->text(), QString("/A"));
}

void TestWidgets::navigatorReplaceAllLeavesOneRoute()
{
    QStackedWidget stack;
    Navigator navigator(&stack, &labelPage);
    navigator.replaceAll("/A");
    auto pushed = navigator.push("/B");
    // pushReplacement swaps only the top route: "/B" goes and "/C" takes its place above "/A".
    navigator.pushReplacement("/C");
    QCOMPARE(navigator.routeNames(), (QStringList{"/A", "/C"}));
    navigator.replaceAll("/D");
    QCOMPARE(navigator.routeNames(), QStringList{"/D"});
    // QTRY_COMPARE waits, as the removed pages may leave the stack only once the event loop runs.
    QTRY_COMPARE(stack.count(), 1);
    // A caller that waited on a removed route is resumed with an empty value, after its pages
    // are gone.
    std::optional<QVariant> replaced;
    std::optional<QVariant> removed;
    QPointer<QWidget> underneath = navigator.currentPage();
    // Both tasks push "/B": the stack becomes /D, /B, /B, with removed waiting on the lower "/B"
    // and replaced on the upper.
    auto removedTask = pushThenKeep(&navigator, &removed);
    auto replacedTask = pushThenKeep(&navigator, &replaced);
    // Replacing the top "/B" resumes only the task that waited on it, with an invalid QVariant.
    navigator.pushReplacement("/E");
    QTRY_VERIFY(replaced.has_value());
    QVERIFY(!replaced->isValid());
    QVERIFY(!removed);
    // replaceAll drops every route, resuming the lower "/B"'s waiter and deleting the "/D" page,
    // which the QPointer then reads as null.
    navigator.replaceAll("/F");
    QTRY_VERIFY(removed.has_value());
    QVERIFY(!removed->isValid());
    QVERIFY(!underneath);
    QCOMPARE(navigator.routeNames(), QStringList{"/F"});
    // An unknown route leaves the stack as it was.
    QVERIFY_THROWS_EXCEPTION(RouteError, navigator.replaceAll("/missing"));
    QCOMPARE(navigator.routeNames(), QStringList{"/F"});
}

void TestWidgets::routeTableRefusesUnknownNamesAndWrongArguments()
{
    // The donor screens reach the stores when built, and the stores need the settings (no
    // request is made: nobody is signed in).
    test_support::BackendSwap nobodyListens(QStringLiteral("http://127.0.0.1:9"));
    QVERIFY_THROWS_EXCEPTION(RouteError, KVPLEODonor::buildRoute("/NoSuchScreen", {}));
    // "/ClientEditScreen" with no argument is refused.
    QVERIFY_THROWS_EXCEPTION(RouteError, KVPLEODonor::buildRoute("/ClientEditScreen", {}));
    // A client where the detail screen takes a donor is refused.
    QVERIFY_THROWS_EXCEPTION(RouteError,
                             KVPLEODonor::buildRoute("/DonorDetailScreen", QVariant::fromValue(KVClient{})));
    // A receipt route needs a "donor" entry; an empty map is refused, as is a "receipt" entry
    // holding a client.
    QVERIFY_THROWS_EXCEPTION(RouteError, KVPLEODonor::buildRoute("/ReceiptEditScreen", QVariantMap{}));
    QVERIFY_THROWS_EXCEPTION(
        RouteError,
        KVPLEODonor::buildRoute("/ReceiptEditScreen", QVariantMap{{"donor", QVariant::fromValue(KVDonor{})},
                                                                  {"receipt", QVariant::fromValue(KVClient{})}}));
    // A new donor, a new receipt (only "donor"), a receipt given as null: all build.
    std::unique_ptr<QWidget> newDonor(KVPLEODonor::buildRoute("/DonorEditScreen", {}));
    QVERIFY(newDonor);
    // Each built screen is owned by a unique_ptr and deleted at the end, since none is placed in a
    // navigator.
    std::unique_ptr<QWidget> newReceipt(
        KVPLEODonor::buildRoute("/ReceiptEditScreen", QVariantMap{{"donor", QVariant::fromValue(KVDonor{})}}));
    QVERIFY(newReceipt);
    std::unique_ptr<QWidget> nullReceipt(KVPLEODonor::buildRoute(
        "/ReceiptEditScreen", QVariantMap{{"donor", QVariant::fromValue(KVDonor{})}, {"receipt", QVariant()}}));
    QVERIFY(nullReceipt);
    std::unique_ptr<QWidget> detail(KVPLEODonor::buildRoute("/DonorDetailScreen", QVariant::fromValue(KVDonor{})));
    QVERIFY(detail);
}

namespace {
// A window shown and active, so that focus and shortcuts behave as on a desktop.
void showActive(QWidget& window)
{
    // Waiting for activation makes keyboard focus and shortcuts work in the tests below; a failing
    // QVERIFY here returns from this helper only, not from the calling test.
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Returns the first visible dialog named "kv_dialog" under the window, or nullptr; dialogs from
// earlier steps may still exist hidden.
QDialog* openDialog(QWidget& window)
{
    for (QDialog* d : window.findChildren<QDialog*>("kv_dialog")) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

QCoro::Task<> alertThenFlag(QWidget* window, bool* done)
{
    co_await Dialogs::alert(window, QString::fromLatin1("Success"), QString::fromLatin1("Saved."));
    *done = true;
}

// How many pixels of `inside` differ clearly from `colour`.
int pixelsUnlike(const QImage& image, const QRect& inside, const QColor& colour)
{
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Distance is the sum of the three channel differences, with bounds inclusive as
            // QRect's right() and bottom() are; a grey of (200,200,200) against white differs by
            // 55+55+55 = 165, over 120, so it counts.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) >
                120)
                ++count;
        }
    }
    return count;
}

int pixelsLike(const QImage& image, const QRect& inside, const QColor& colour)
{
    // Complement of pixelsUnlike over the same rectangle: a 10 by 10 area with 30 unlike pixels
    // gives 70.
    return inside.width() * inside.height() - pixelsUnlike(image, inside, colour);
}
} // namespace

void TestWidgets::enterPressesTheFocusedButton()
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* push = new QPushButton("Add New Donor", &window);
    auto* tool = new QToolButton(&window);
    tool->setCheckable(true);
    auto* check = new QCheckBox("Select date range?", &window);
    for (QWidget* w : std::initializer_list<QWidget*>{push, tool, check})
        layout->addWidget(w);
    showActive(window);
    int pushes = 0;
    connect(push, &QPushButton::clicked, [&] { ++pushes; });
    push->setFocus();
    // Return and keypad Enter each press the focused push button once.
    QTest::keyClick(push, Qt::Key_Return);
    QTest::keyClick(push, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(pushes, 2);
    QTest::keyClick(push, Qt::Key_Return, Qt::ControlModifier); // not plain Enter: nothing
    QCOMPARE(pushes, 2);
    tool->setFocus();
    // On a checkable tool button Enter toggles it, as a click would.
    QTest::keyClick(tool, Qt::Key_Return);
    QVERIFY(tool->isChecked());
    // A check box keeps Space; Enter leaves it as it is.
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Return);
    QVERIFY(!check->isChecked());
    QTest::keyClick(check, Qt::Key_Space);
    QVERIFY(check->isChecked());
    // A disabled button is never pressed.
    push->setFocus();
    push->setEnabled(false);
    // The key goes to the window; with the button disabled the count must stay at 2.
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(pushes, 2);
}

void TestWidgets::enterAndEscapeAnswerDialogs()
{
    Dialogs::Seam::clear();
    QWidget window;
    showActive(window);
    // Enter closes a message dialog.
    bool done = false;
    auto alert = alertThenFlag(&window, &done);
    QDialog* dialog = openDialog(window);
    QVERIFY(dialog);
    // QTRY waits until the OK button has taken focus, so the Return below lands on it.
    QTRY_VERIFY(dialog->findChild<QPushButton*>("dialog_ok_button")->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(done);

    // A confirmation: Enter answers with the focused button ("No" first), Escape answers "No".
    for (const auto& [keys, expected] :
         {std::pair{QStringList{"Return"}, false}, std::pair{QStringList{"Tab", "Return"}, true},
          std::pair{QStringList{"Tab", "Escape"}, false}}) {
        // answer starts opposite to the expected value, so an answer that is never written fails
        // the comparison.
        bool answer = !expected;
        bool answered = false;
        auto task = confirmThenMark(&window, &answer, &answered);
        dialog = openDialog(window);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->findChild<QPushButton*>("dialog_no_button")->hasFocus());
        for (const QString& key : keys) {
            // Each key name maps to its key; any name other than "Tab" or "Return" becomes Escape.
            const Qt::Key k = key == "Tab" ? Qt::Key_Tab : key == "Return" ? Qt::Key_Return : Qt::Key_Escape;
            QTest::keyClick(QApplication::focusWidget(), k);
        }
        // The failure text names the key sequence, such as "Tab+Return".
        QTRY_VERIFY2(answered, qPrintable(keys.join('+')));
        QCOMPARE(answer, expected);
    }
}

void TestWidgets::focusReturnsAfterAPushedRouteOrADialogCloses()
{
    QStackedWidget stack;
    QPointer<QPushButton> opener;
    // Each page holds a line edit and then a button named "open_" plus the route name without its
    // slash, so "/B" gives "open_B".
    Navigator navigator(&stack, [&](const QString& name, const QVariant&) -> QWidget* {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(new QLineEdit(page)); // takes the page's focus by default
        auto* button = new QPushButton(name, page);
        button->setObjectName("open_" + name.mid(1));
        column->addWidget(button);
        // Only the "/A" page's button is kept as the opener.
        if (name == "/A")
            opener = button;
        return page;
    });
    navigator.replaceAll("/A");
    showActive(stack);
    opener->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(opener));
    auto pushed = navigator.push("/B");
    // The pushed page takes the focus, so it is no longer on the opener.
    QVERIFY(QApplication::focusWidget() != opener);
    navigator.pop();
    // Popping gives back the control that had focus on "/A".
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(opener));

    // Through two levels: each page gets back the control it had.
    auto pushedB = navigator.push("/B");
    QPushButton* openerB = navigator.currentPage()->findChild<QPushButton*>("open_B");
    openerB->setFocus();
    auto pushedC = navigator.push("/C");
    navigator.pop();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(openerB));
    navigator.pop();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(opener));

    // A control that is gone by then: the page's own first control takes the focus.
    auto again = navigator.push("/B");
    // The hidden opener cannot take focus back, so the check asks only that focus lands somewhere
    // in the same window.
    opener->hide();
    navigator.pop();
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->window(), static_cast<QWidget*>(&stack));
    // Shown again so the dialog steps below can focus it.
    opener->show();

    // After a dialog the focus is back on the button that opened it.
    Dialogs::Seam::clear();
    opener->setFocus();
    bool done = false;
    // The alert is opened from the opener; its window is the stack.
    auto alert = alertThenFlag(opener, &done);
    QTRY_VERIFY(QApplication::focusWidget() != opener);
    // findChildren searches all descendants, so the dialog is found from the stack.
    openDialog(stack)->findChild<QPushButton*>("dialog_ok_button")->click();
    QTRY_VERIFY(done);
    // The window's focus is the opener's again, for when the window is active once more.
    QCOMPARE(stack.focusWidget(), static_cast<QWidget*>(opener));
}

void TestWidgets::escapeAndAltLeftLeaveAScreenWithABackButton()
{
    QStackedWidget stack;
    stack.resize(600, 400);
    Navigator navigator(&stack, [&](const QString& name, const QVariant&) -> QWidget* {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* bar = new KVTitleBar(name, page);
        column->addWidget(bar);
        column->addWidget(new QLineEdit(page));
        if (name != "/Home") {
            QToolButton* back = bar->addBackButton();
            // The back button pops the navigator, captured by reference; it lives for the whole
            // test.
            connect(back, &QToolButton::clicked, page, [&navigator] { navigator.pop(); });
        }
        return page;
    });
    navigator.replaceAll("/Home");
    showActive(stack);
    // Both keys go through the same steps in turn, and each turn starts with "/Home" alone.
    const QList<QKeyCombination> keys{QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::AltModifier, Qt::Key_Left)};
    for (const QKeyCombination key : keys) {
        auto pushed = navigator.push("/Detail");
        auto above = navigator.push("/Edit");
        // From inside a field of the screen on show, one screen at a time.
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QCOMPARE(navigator.routeNames(), (QStringList{"/Home", "/Detail"}));
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QCOMPARE(navigator.routeNames(), QStringList{"/Home"});
        // A screen without a back button stays.
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QCOMPARE(navigator.routeNames(), QStringList{"/Home"});
    }
}

void TestWidgets::checkBoxesShowTheirBoxAndTick()
{
    // The box must stand out from the white background unticked, and show a tick (white on
    // the dark blue fill) ticked; the label alone is not enough.
    QWidget window;
    window.setStyleSheet("background: white;");
    auto* column = new QVBoxLayout(&window);
    auto* unticked = new QCheckBox("Select date range?", &window);
    auto* ticked = new QCheckBox("Replace certificates already in the folder", &window);
    ticked->setChecked(true);
    column->addWidget(unticked);
    column->addWidget(ticked);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QCheckBox* box : {unticked, ticked}) {
        QStyleOptionButton option;
        option.initFrom(box);
        // subElementRect gives the indicator in the box's own coordinates, which are also those of
        // the grabbed image.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // An indicator smaller than 12 by 12 would leave too few pixels for the counts below.
        QVERIFY(indicator.width() >= 12 && indicator.height() >= 12);
        const QImage image = box->grab().toImage();
        const int edge = pixelsUnlike(image, indicator, Qt::white);
        if (box == unticked) {
            // A frame: dark pixels around, white inside.
            QVERIFY2(edge >= 2 * indicator.width(), qPrintable(QString::number(edge)));
            // Shrinking by 4 on each side looks only at the inside of the frame, which must hold
            // some white.
            QVERIFY(pixelsLike(image, indicator.adjusted(4, 4, -4, -4), Qt::white) > 0);
        } else {
            // Filled dark blue with a white tick inside.
            const QRect inner = indicator.adjusted(3, 3, -3, -3);
            // More than a third of the inner area must be dark blue: for a 16 by 16 indicator the
            // inner area is 10 by 10, so over 33 pixels.
            QVERIFY(pixelsLike(image, inner, Theme::darkBlue) > inner.width() * inner.height() / 3);
            // Six or more white pixels inside the fill stand for the tick.
            QVERIFY2(pixelsLike(image, inner, Qt::white) >= 6, "no tick drawn");
        }
    }
}

void TestWidgets::dropDownListShowsItsHighlightedRow()
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    KVDropdownField field("filter_category_dropdown", "Category", &window);
    column->addWidget(&field);
    QComboBox* combo = field.comboBox();
    combo->addItems({"All", "Church", "Company", "Natural Person"});
    window.resize(400, 200);
    showActive(window);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // Row 2 is "Company".
    const QModelIndex highlighted = list->model()->index(2, 0);
    // Setting both the current index and the selection makes the row draw highlighted without
    // moving the mouse.
    list->setCurrentIndex(highlighted);
    list->selectionModel()->select(highlighted, QItemSelectionModel::ClearAndSelect);
    const QImage image = list->viewport()->grab().toImage();
    // Intersecting with the image rectangle keeps the sampled area inside the grabbed viewport.
    const QRect row = list->visualRect(highlighted) & image.rect();
    const QRect other = list->visualRect(list->model()->index(1, 0)) & image.rect();
    // The highlighted row is dark blue with white text; the others stay white with dark text.
    QVERIFY2(pixelsLike(image, row, Theme::darkBlue) > row.width() * row.height() / 2, "row not highlighted");
    QVERIFY2(pixelsLike(image, row, Qt::white) > 10, "no light text on the highlight");
    // Row 1 stays mostly white, with more than 10 dark pixels for its text.
    QVERIFY(pixelsLike(image, other, Qt::white) > other.width() * other.height() / 2);
    QVERIFY2(pixelsUnlike(image, other, Qt::white) > 10, "no dark text on a plain row");
    combo->hidePopup();
}

void TestWidgets::focusIsVisibleOnEveryKindOfControl_data()
{
    QTest::addColumn<QString>("kind");
    // Rows "raised" and "text" both build a push button and differ only in the "role" property set
    // below.
    for (const char* kind : {"raised", "text", "titleBarButton", "checkBox"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestWidgets::focusIsVisibleOnEveryKindOfControl()
{
    // What a keyboard user sees: the control drawn with focus differs from the control without,
    // and it keeps its size (nothing moves).
    QFETCH(QString, kind);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    column->addWidget(other);
    QWidget* control = nullptr;
    if (kind == "titleBarButton") {
        auto* bar = new KVTitleBar("Donors", &window);
        control = bar->addBackButton();
        column->addWidget(bar);
    } else if (kind == "checkBox") {
        control = new QCheckBox("Same as Physical Address", &window);
        column->addWidget(control);
    } else {
        auto* button = new QPushButton("Add New Donor", &window);
        button->setProperty("role", kind);
        control = button;
        column->addWidget(control);
    }
    showActive(window);
    // The other field takes focus first, so the first grab shows the control without focus.
    other->setFocus();
    const QSize size = control->size();
    const QImage without = control->grab().toImage();
    // Focus is given with the Tab reason, as a keyboard user would move it.
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(control->hasFocus());
    const QImage with = control->grab().toImage();
    QCOMPARE(control->size(), size);
    QCOMPARE(with.size(), without.size());
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            changed += with.pixel(x, y) != without.pixel(x, y);
    // The changed count must reach a third of the perimeter: a 120 by 30 control has perimeter 300
    // and needs at least 2*(150)/3 = 100 changed pixels.
    QVERIFY2(changed >= 2 * (size.width() + size.height()) / 3, qPrintable(QString::number(changed)));
}

void TestWidgets::editFormFrameSavesAndCancelsFromTheKeyboard()
{
    // The second of the three names goes to the save button, as the findChild check below
    // confirms.
    EditFormFrame frame(QStringLiteral("Edit thing"),
                        {QStringLiteral("thing_form"), QStringLiteral("thing_save"), QStringLiteral("thing_cancel")},
                        EditFormFrame::Buttons::centred);
    frame.resize(600, 400);
    // The screen's fields come after the frame is made; its buttons still follow them.
    auto* first = new QLineEdit(frame.form());
    auto* second = new QLineEdit(frame.form());
    auto* plain = new QLineEdit(frame.form());
    for (QLineEdit* field : {first, second, plain})
        frame.column()->addWidget(field);
    // Only first and second are handed over for Enter; plain is left out on purpose, so Return
    // there must not save.
    frame.saveOnEnter({first, second});
    // The spies count each emission of the frame's save and cancel signals.
    QSignalSpy saves(&frame, &EditFormFrame::saveRequested);
    QSignalSpy cancels(&frame, &EditFormFrame::cancelled);
    showActive(frame);

    QCOMPARE(frame.titleBar()->titleLabel()->text(), QString("Edit thing"));
    QCOMPARE(frame.saveButton()->text(), QString("Save"));
    QCOMPARE(frame.cancelButton()->text(), QString("Cancel"));
    QCOMPARE(frame.findChild<QPushButton*>("thing_save"), frame.saveButton());
    // Below the fields on screen, and after them for Tab.
    QVERIFY(frame.saveButton()->mapTo(&frame, QPoint()).y() > plain->mapTo(&frame, QPoint()).y());
    // The focus chain runs from plain to Save to Cancel, though the fields were added after the
    // frame made its buttons.
    QCOMPARE(plain->nextInFocusChain(), static_cast<QWidget*>(frame.saveButton()));
    QCOMPARE(frame.saveButton()->nextInFocusChain(), static_cast<QWidget*>(frame.cancelButton()));

    // Enter saves from the fields handed over, not from the others; "Save" saves too.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    // Return in the field not handed over leaves the save count at 1.
    QTest::keyClick(plain, Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    frame.saveButton()->click();
    QCOMPARE(saves.size(), 2);
    QCOMPARE(cancels.size(), 0);

    // Escape (the back button) and "Cancel" cancel.
    second->setFocus();
    // Escape in a field cancels, as the back button would.
    QTest::keyClick(second, Qt::Key_Escape);
    QCOMPARE(cancels.size(), 1);
    frame.cancelButton()->click();
    QCOMPARE(cancels.size(), 2);
    QCOMPARE(saves.size(), 2);
}

int main(int argc, char** argv)
{
    // A QApplication, not a core one, is needed because the tests build, show and grab widgets;
    // Theme::apply runs before any test so every widget is drawn with the theme.
    QApplication app(argc, argv);
    Theme::apply(app);
    TestWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgets.moc"
