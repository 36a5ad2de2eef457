#pragma once

#include "kv_donor.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class DonorProvider;
class QLabel;
class QVBoxLayout;

// One line of the details panel: the label as its title (18 px, bold), the value below it. The
// value is named by its own text and labelled by the title (QLabel buddy).
class DonorDetailsListTile : public QWidget {
    Q_OBJECT
public:
    DonorDetailsListTile(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    void setValue(const QString& value);
    // What is wrong with the value for SARS, shown under it; empty hides it.
    void setProblem(const QString& problem);
    QString problem() const;

private:
    QLabel* _label;
    QLabel* _value;
    QLabel* _problem;
};

// The left panel of the donor detail screen: "Edit Donor Details" and a line for every field of
// the donor (twenty for a person; an organisation's "Registration Number" and no title, first
// name, gender or birth date). After the edit screen closes (saved or cancelled) it fetches the
// donor again, shows what the backend holds and emits refreshed(true). Controls:
// "edit_donor_details_button", and the tiles "donor_detail_<n>" (n from 0, in line order).
class DonorDetails : public QWidget {
    Q_OBJECT
public:
    explicit DonorDetails(KVDonor donor, QWidget* parent = nullptr);

    const KVDonor& donor() const { return _donor; }
    // Shows another record of the same donor (the screen's own refresh).
    void setDonor(KVDonor donor);
    QList<DonorDetailsListTile*> tiles() const { return _tiles; }
    // The line of that label; null when the donor has none.
    DonorDetailsListTile* tile(const QString& label) const;

Q_SIGNALS:
    void refreshed(bool ok);

private:
    // Fetches the donor of the panel's argument again and shows it.
    QCoro::Task<> _refresh();
    QCoro::Task<> _editDonor();
    // The access request: the record, its receipts and their log as one PDF and one JSON file.
    QCoro::Task<> _exportData();
    // Erases the personal fields once the records need no longer be kept (administrators).
    QCoro::Task<> _anonymise();
    void _show();
    // Marks the lines whose data would fail the SARS return.
    void _markProblems();

    qint64 _donorId;
    KVDonor _donor;
    DonorProvider* _donorStore;
    QList<DonorDetailsListTile*> _tiles;
    QVBoxLayout* _tileColumn;
};
