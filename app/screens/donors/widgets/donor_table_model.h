#pragma once

#include "classes/donor_list_index.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <memory>

// The rows of the donors table: positions into the store's donor index, read on demand, so a
// keystroke replaces one list of positions and copies no record. Eleven columns: "Number",
// "Category", "Status", "Title", "First Name", "Last Name", "Trading Name", "Language",
// "Gender", "Email Address", "Birth Date".
class DonorTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int columnTotal = 11;

    explicit DonorTableModel(QObject* parent = nullptr);

    // Shows `positions` (into index->donors()) in that order; one model reset.
    void setRows(std::shared_ptr<const DonorListIndex> index, QList<qsizetype> positions);

    // The record of a row, made on demand.
    KVDonorRedacted donorAt(int row) const { return _index->donors()[_positions[row]]; }
    qint64 donorIdAt(int row) const { return _index->donors().donorId(_positions[row]); }
    const QList<qsizetype>& positions() const { return _positions; }
    const std::shared_ptr<const DonorListIndex>& index() const { return _index; }
    // The donors shown, in table order (one copy each; for the exports).
    QList<KVDonorRedacted> shownDonors() const;

    static QString headerText(int column);
    static QString cellText(const KVDonorRedacted& donor, int column);
    // Per column, the texts among which its widest cell over the whole list lies: every value of
    // the columns with a fixed set of values, and the longest few of the others. One pass that
    // reads only lengths, so a million donors cost milliseconds.
    static std::array<QStringList, columnTotal> widthCandidates(const DonorListIndex& index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const DonorListIndex> _index;
    QList<qsizetype> _positions;
};
