/*
 * Paints each cell as the style's item background with its own black text, inset by padding and
 * elided at the right. It reports a size that fits the text, so views size cells without creating
 * a widget per cell.
 */
#include "screens/donors/widgets/table_cell_widget.h"

#include <QApplication>
#include <QPainter>

TableCellWidget::TableCellWidget(QObject* parent) : QStyledItemDelegate(parent) {}

void TableCellWidget::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is cleared before the style draws so it is not painted twice.
    opt.text.clear();
    // Selection and hover backgrounds come from the style; the text is ours.
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect area = opt.rect.adjusted(padding, padding, -padding, -padding);
    painter->save();
    painter->setPen(Qt::black);
    painter->setFont(opt.font);
    // Text too wide for the inset area ends in an ellipsis instead of running into the next cell.
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
}

QSize TableCellWidget::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // The height is the font's line height plus padding above and below.
    return QSize(widthFor(option.fontMetrics, text), option.fontMetrics.height() + 2 * padding);
}

int TableCellWidget::widthFor(const QFontMetrics& metrics, const QString& text)
{
    // The text's advance plus padding on both sides and 2 more pixels; for example, a 40-pixel
    // text needs 58.
    return metrics.horizontalAdvance(text) + 2 * padding + 2;
}
