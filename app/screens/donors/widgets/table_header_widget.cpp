/*
 * Configures a horizontal header with left-aligned captions. Its sections can be resized but not
 * clicked or highlighted, and the last one does not stretch. A stylesheet paints it dark blue with
 * thin section borders.
 */
#include "screens/donors/widgets/table_header_widget.h"

#include "theme/theme.h"

TableHeaderWidget::TableHeaderWidget(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("table_header"));
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSectionResizeMode(QHeaderView::Interactive);
    setHighlightSections(false);
    setSectionsClickable(false);
    setStretchLastSection(false);
    setStyleSheet(QStringLiteral("QHeaderView { background: %1; }"
                                 "QHeaderView::section { background: %1; color: white; padding: 8px;"
                                 " border: none; border-right: 1px solid #5b7f94; border-bottom: 1px solid #5b7f94; }")
                      .arg(Theme::darkBlue.name()));
}
