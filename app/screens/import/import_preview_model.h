#pragma once

#include "import/import_check.h"

#include <QAbstractTableModel>

// The preview table: the first 200 rows of the file as read, a faulty cell marked with its
// message (tooltip and accessible description), and a last column with the row's messages.
class ImportPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int shownRows = 200;

    explicit ImportPreviewModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setPreview(const ImportPreview* preview);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of the last column for a row.
    static QString message(const ImportRow& row);

private:
    const ImportPreview* _preview = nullptr;
};
