#pragma once

#include <QHeaderView>

// The header row of the donors and receipts tables: white text, left-aligned, 8 logical pixels
// of space on every side, on dark blue (#043653), each section framed by a thin border.
// Sections can be resized by the user.
class TableHeaderWidget : public QHeaderView {
    Q_OBJECT
public:
    explicit TableHeaderWidget(QWidget* parent = nullptr);
};
