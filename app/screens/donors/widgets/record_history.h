#pragma once

#include "classes/providers/provider_receipt.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// "History": the log entries of a donor or a receipt as the service keeps them, newest first,
// in a dialog ("record_history_list"), one line each: when, who, what, and the values before
// and after.
namespace RecordHistory {

// Fetches and shows the entries of the signed-in client's record; a failed request leaves a
// floating message instead.
QCoro::Task<> show(QWidget* parent, QString title, QString recordKind, qint64 recordId);

// "2026-12-17 10:00 · session 1a2b3c4d5e6f · update: receiptAmount 10.0 → 12.5".
QString describe(const ReceiptProvider::HistoryEntry& entry);

} // namespace RecordHistory
