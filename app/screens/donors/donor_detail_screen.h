#pragma once

#include "kv_donor.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class DonorProvider;
class DonorDetails;
class KVTitleBar;
class ReceiptsTable;

// "/DonorDetailScreen" with a KVDonor: the title "<title> <first> <last>'s details" (an
// organisation: "<trading name>'s details") with a back button and a refresh action
// ("refresh_icon_button"); below it the details panel at the left, a dark blue vertical rule
// ("donor_detail_divider") and the receipts table at the right, sharing the width 2 : 6. The
// title, the panel and the receipts table always show the same record: the one last fetched,
// by the screen's refresh or by the panel's after the edit screen.
class DonorDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit DonorDetailScreen(KVDonor donor, QWidget* parent = nullptr);

    // "donorTitle", " ", "donorFirstName", " ", "donorLastName", "'s details"; a missing part
    // is empty and the blanks stay. An organisation with a trading name: that name and
    // "'s details".
    static QString buildTitle(const KVDonor& donor);

    const KVDonor& donor() const { return _donor; }
    QString title() const;
    DonorDetails* details() const { return _details; }
    ReceiptsTable* receiptsTable() const { return _receipts; }

Q_SIGNALS:
    void refreshed(bool ok);

private:
    // Fetches the donor the screen was opened with and shows it in the title and the panel.
    QCoro::Task<> _refresh();
    // Logs that the donor's full record was opened.
    QCoro::Task<> _logView();
    // Shows the record in the title, the panel and the receipts table.
    void _show(const KVDonor& donor);

    KVDonor _donor;
    DonorProvider* _donorStore;
    KVTitleBar* _bar;
    DonorDetails* _details;
    ReceiptsTable* _receipts;
};
