#pragma once

#include <QStyledItemDelegate>

// The data cells of the donors and receipts tables: the cell's text in black with 8 logical
// pixels of space on every side (the view draws the thin border). One delegate paints every
// cell, so a table of any length has no widget per cell.
class TableCellWidget : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int padding = 8;

    explicit TableCellWidget(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The width a text needs in a cell of this look with `font`.
    static int widthFor(const QFontMetrics& metrics, const QString& text);
};
