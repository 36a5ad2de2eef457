/*
 * Shows a modal calendar dialog as a coroutine and yields the chosen date, or nothing, once the
 * dialog finishes. The dialog lives on the heap and is deleted only after the wait. YearEntry,
 * attached to the calendar's internal year spin box, moves the selected day into a typed year and
 * keeps Enter from accepting the dialog. OpensPicker turns a click, Enter, Return or Space on a
 * field into a call that opens the picker.
 */
#include "widgets/date_picker.h"

#include "theme/theme.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

// The calendar's own year editor only turns the page: the chosen day stayed where it was, and
// Enter in the editor went on to "OK", so a typed year was lost. Here a finished year moves the
// chosen day into it, and Enter only finishes the year (the dialog stays open for the day).
class YearEntry : public QObject {
public:
    // Parented to the spin box, so it is destroyed together with the calendar's year editor.
    YearEntry(QCalendarWidget* calendar, QSpinBox* year) : QObject(year), _calendar(calendar), _year(year)
    {
        QObject::connect(year, &QSpinBox::editingFinished, this, &YearEntry::applyYear);
        year->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _year && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Commits the typed digits to value() before applyYear reads it.
                _year->interpretText();
                Q_EMIT _year->editingFinished(); // the calendar closes its editor on this signal
                if (QWidget* days = _calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview")))
                    days->setFocus(Qt::OtherFocusReason);
                // Swallowing the key keeps Enter from reaching the dialog's OK button.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void applyYear()
    {
        const QDate chosen = _calendar->selectedDate();
        const int year = _year->value();
        // A later editingFinished for the same year, such as on focus loss, finds it already
        // applied and returns here.
        if (!chosen.isValid() || year == chosen.year())
            return;
        const QDate first(year, chosen.month(), 1);
        // The day is clamped to the new month's length, then to the calendar's range: 29 February
        // 2024 moved to 2023 becomes 28 February 2023.
        const QDate moved(year, chosen.month(), std::min(chosen.day(), first.daysInMonth()));
        _calendar->setSelectedDate(qBound(_calendar->minimumDate(), moved, _calendar->maximumDate()));
    }

    QCalendarWidget* _calendar;
    QSpinBox* _year;
};

void keepTypedYear(QCalendarWidget* calendar)
{
    // Finds the year editor by its internal object name; without such a child the calendar keeps
    // its own behaviour.
    if (auto* year = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit")))
        new YearEntry(calendar, year);
}

} // namespace

QCoro::Task<std::optional<QDate>> DatePicker::pick(QWidget* parent, QString title, QDate initial, QDate first,
                                                   QDate last)
{
    // Tracks the caller's widget across the wait; if it is destroyed meanwhile, the result is
    // dropped.
    QPointer<QWidget> owner(parent);
    // Parented to the caller's window, so closing that window destroys the dialog too;
    // window-modal with a parent, application-modal without one.
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("date_picker_dialog"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("date_picker_calendar"));
    calendar->setAccessibleName(title);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(first, last);
    // The initial date is clamped into first..last before it is shown.
    calendar->setSelectedDate(qBound(first, initial, last));
    // The pickers' shared colours: the chosen day on green, text black on white.
    calendar->setStyleSheet(QStringLiteral("QCalendarWidget QAbstractItemView { selection-background-color: %1;"
                                           " selection-color: white; color: black; background: white; }"
                                           "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }")
                                .arg(Theme::green.name()));
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("date_picker_cancel"));
    ok->setObjectName(QStringLiteral("date_picker_ok"));
    for (QPushButton* button : {cancel, ok})
        button->setProperty("role", "text");
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Activating a day in the grid accepts at once, as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    keepTypedYear(calendar);

    QPointer<QDialog> guard(dialog);
    // open() returns immediately, and the coroutine then suspends on finished instead of blocking
    // in a local loop.
    dialog->open();
    calendar->setFocus();
    // The dialog is deleted only after the wait: an awaited object must outlive its signal.
    const int result = co_await qCoro(dialog, &QDialog::finished);
    // The calendar is a child of the dialog, so it is read only while guard shows the dialog still
    // exists.
    const QDate picked = guard ? calendar->selectedDate() : QDate();
    if (guard)
        guard->deleteLater();
    // Yields nothing on cancel, when the caller's widget is gone, or when no valid date is
    // selected.
    if (!owner || result != QDialog::Accepted || !picked.isValid())
        co_return std::nullopt;
    co_return picked;
}

namespace {

class OpensPicker : public QObject {
public:
    OpensPicker(QObject* parent, std::function<void()> open) : QObject(parent), _open(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Any mouse button release on the watched widget opens the picker and is swallowed.
        if (event->type() == QEvent::MouseButtonRelease) {
            _open();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Only these three keys open the picker; every other key passes through.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                _open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _open;
};

} // namespace

void DatePicker::openOnActivation(QWidget* field, std::function<void()> open)
{
    // The filter is parented to the field and deleted with it; each call adds one more filter.
    field->installEventFilter(new OpensPicker(field, std::move(open)));
}
