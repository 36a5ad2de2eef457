#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

// Tells the service that a list holding donors' personal data was exported ("donor-list",
// "donors-workbook", "receipts-workbook", "receipts-report"): the organisation's log keeps it
// with the person signed in. A failure is only written to the application's log.
class ExportLog {
public:
    static QCoro::Task<> record(QWidget* screen, QString document);
};
