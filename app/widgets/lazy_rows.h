#pragma once

#include <QMap>
#include <QWidget>
#include <functional>

class QScrollArea;

// A scrolled column of equally tall rows of plain widgets, of which only those in and near the
// visible part exist: a list of thousands of rows opens at once, and every button in a row is a
// named widget on the accessibility bus and in the Tab order. Tab into a row beyond the edge
// scrolls it into view and builds its neighbours; the Tab chain runs from `tabStart` through
// the rows in their order, whatever order they were made in.
class LazyRows : public QWidget {
    Q_OBJECT
public:
    // Makes row `row` as a child of `canvas`; LazyRows places it.
    using RowBuilder = std::function<QWidget*(int row, QWidget* canvas)>;

    explicit LazyRows(QWidget* parent = nullptr);

    void setRowBuilder(RowBuilder builder) { _builder = std::move(builder); }
    // The widget before the first row in the Tab order.
    void setTabStart(QWidget* widget) { _tabStart = widget; }
    // Drops every row and shows `count` rows of `rowHeight` pixels.
    void reset(int count, int rowHeight);
    int rowCount() const { return _count; }
    // The parent of the rows, whose width the rows take.
    QWidget* canvas() const { return _canvas; }
    QScrollArea* scrollArea() const { return _scroll; }
    int scrollBarWidth() const;

private:
    void showVisibleRows();
    void placeRow(int row, QWidget* widget) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    RowBuilder _builder;
    QWidget* _tabStart = nullptr;
    int _count = 0;
    int _rowHeight = 0;
    QMap<int, QWidget*> _rows;
    QScrollArea* _scroll;
    QWidget* _canvas;
};
