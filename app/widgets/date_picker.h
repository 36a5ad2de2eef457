#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QWidget;

// The application's date picker: a window-modal dialog with a month calendar limited to
// [first, last], the current date preselected, and the buttons "Cancel" and "OK". Escape
// cancels. The dialog is "date_picker_dialog", its calendar "date_picker_calendar", its buttons
// "date_picker_ok" and "date_picker_cancel".
class DatePicker {
public:
    // Yields the picked date, or nothing when the dialog was closed without one (or `parent`
    // went away meanwhile). `initial` outside the range starts at the nearest end.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QString title, QDate initial, QDate first,
                                                  QDate last);

    // Makes a read-only date field ask for its picker: `open` runs on a click and on Enter,
    // Return or Space while the field has focus.
    static void openOnActivation(QWidget* field, std::function<void()> open);
};
