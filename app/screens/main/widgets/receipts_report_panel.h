#pragma once

#include "kv_receipt.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <QCoro/QCoroTask>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The drawer's "Receipts Report" group: a range check box, one or two date fields and the
// button that prints the receipts of the chosen day or days. It reads the stores' lists as last
// loaded and fetches nothing. Controls by object name:
//   "receipts_report_range_check_box"  the "Select date range?" check box
//   "receipts_report_from_date_field"  the single or first date (read-only, opens the picker),
//   "receipts_report_from_date_label"  its label, "Date" or, with the range flag on, "From Date"
//   "receipts_report_to_date_field"    the last date, shown only while the range flag is on,
//   "receipts_report_to_date_label"    its label "To Date"
//   "receipts_report_generate_button"  "Generate report"
// The picker is the application's date picker (DatePicker, 1 January 1900 to today).
class ReceiptsReportPanel : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptsReportPanel(QWidget* parent = nullptr);

    // What the drawer does when the group is collapsed: range flag off, both fields emptied,
    // both dates cleared.
    void reset();

    bool rangeFlag() const { return _range; }
    std::optional<QDate> fromDate() const { return _fromDate; }
    std::optional<QDate> toDate() const { return _toDate; }

Q_SIGNALS:
    // A report was saved (and handed to the opener when the panel was still shown).
    void reportSaved(const QString& path);
    // Building or saving a report failed; the panel told the user with a floating message.
    void reportFailed(const QString& reason);

private:
    // The client's receipts (as last loaded) that a report for these dates lists.
    QList<KVReceipt> _processReceipts(const QDate& fromDate, const std::optional<QDate>& toDate) const;
    QCoro::Task<> _onGenerate();
    QCoro::Task<> _generateReceiptsReport(QDate fromDate, std::optional<QDate> toDate, QList<KVReceipt> receipts);
    QCoro::Task<> _showErrorDialog();
    QCoro::Task<> _showEmptyListDialog();
    QCoro::Task<> _pickDate(bool toField);
    void _setRange(bool on);
    void _updateFields();

    bool _range = false;
    std::optional<QDate> _fromDate;
    std::optional<QDate> _toDate;
    bool _picking = false;

    QCheckBox* _rangeBox = nullptr;
    QLabel* _fromLabel = nullptr;
    QLineEdit* _fromField = nullptr;
    QLabel* _toLabel = nullptr;
    QLineEdit* _toField = nullptr;
    QPushButton* _generate = nullptr;
};
