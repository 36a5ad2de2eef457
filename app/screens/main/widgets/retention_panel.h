#pragma once

#include "classes/retention_check.h"

#include <QList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QListWidget;
class QPushButton;

// "Retention": one line per donor whose records need no longer be kept, in "retention_list"
// (RetentionCheck), from the receipts and donors given. Administrators anonymise the chosen
// donor with "retention_anonymise"; the service may still refuse, naming the date.
class RetentionPanel : public QWidget {
    Q_OBJECT
public:
    RetentionPanel(QList<KVReceipt> receipts, QList<KVDonorRedacted> donors, QWidget* parent = nullptr);

private:
    void _list();
    QCoro::Task<> _anonymise();

    QList<KVReceipt> _receipts;
    QList<KVDonorRedacted> _donors;
    QList<RetentionCheck::Due> _due;
    QListWidget* _lines;
    QPushButton* _anonymiseButton;
};
