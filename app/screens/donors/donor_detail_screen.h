#pragma once

#include "kv_donor.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class ClientProvider;
class DonorProvider;
class DonorDetails;
class KVTitleBar;
class ReceiptsTable;

// "/DonorDetailScreen" with a KVDonor: the title "<title> <first> <last>'s details" with a back
// button and a refresh action ("refresh_icon_button"); below it the details panel at the left,
// a dark blue vertical rule ("donor_detail_divider") and the receipts table at the
// right, sharing the width 2 : 6.
class DonorDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit DonorDetailScreen(KVDonor donor, QWidget* parent = nullptr);

    // "donorTitle", " ", "donorFirstName", " ", "donorLastName", "'s details"; a missing part
    // is empty and the blanks stay.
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

    KVDonor _donor;
    ClientProvider* _clientStore;
    DonorProvider* _donorStore;
    KVTitleBar* _bar;
    DonorDetails* _details;
    ReceiptsTable* _receipts;
};
