#pragma once

#include "kv_donor.h"
#include "kv_receipt.h"
#include "sars/it3d_readiness.h"
#include "sars/it3d_return.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// The body of the drawer's "SARS IT3(d) return" dialog (administrators): choose the period (a
// tax year, or its first half), see what would make SARS reject the return — each donor's
// problem with "Open donor" — and write the file when nothing blocks it, a test file unless
// "Live submission" is chosen. "Workbook for the accountant" writes the readiness list and the
// return's records as a sheet. Reads every donor in full and the client's receipts afresh.
class It3dReturnPanel : public QWidget {
    Q_OBJECT
public:
    // The periods offered: the tax years of `receipts`, the current one and the one before,
    // newest first.
    explicit It3dReturnPanel(const QList<KVReceipt>& receipts, QWidget* parent = nullptr);

    // Reads the donors and receipts and checks the chosen period; completes when shown.
    QCoro::Task<> check();
    // Writes the return of the period checked last (only when nothing blocks it).
    QCoro::Task<> writeReturn();
    QCoro::Task<> writeWorkbook();

Q_SIGNALS:
    // "Open donor": the dialog closes and the drawer opens the donor.
    void openDonor(const KVDonor& donor);

private:
    It3dPeriod selectedPeriod() const;
    It3dInput input() const;
    void show(const QList<It3dProblem>& problems);
    void setBusy(bool busy);

    QComboBox* _period;
    QCheckBox* _live;
    QPushButton* _checkButton;
    QLabel* _summary;
    QListWidget* _list;
    QPushButton* _openDonor;
    QPushButton* _workbook;
    QPushButton* _write;
    // What the last check read; the return is written from it.
    std::optional<It3dInput> _checked;
    QList<It3dProblem> _problems;
    bool _busy = false;
};
