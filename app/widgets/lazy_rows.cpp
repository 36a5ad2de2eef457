/*
 * A virtual list. The canvas is made count × rowHeight tall inside the scroll area, and rows exist
 * only within ten rows of the visible band. showVisibleRows builds the missing rows with the
 * builder and deletes rows outside the band unless they hold the focus. It then relinks the Tab
 * chain. Scrolling, a canvas resize and reset all call it. When a row button gets focus, it is
 * scrolled into view, which scrolls the list and builds its neighbours. Nothing is built until a
 * builder is set and the row height is positive.
 */
#include "widgets/lazy_rows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Rows made above and below the visible part, so Tab and small scrolls find them ready.
constexpr int rowsBeyondView = 10;
} // namespace

LazyRows::LazyRows(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes through the rows' buttons; a focused button scrolls its row into view.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _canvas = new QWidget;
    _canvas->setAttribute(Qt::WA_StyledBackground);
    // The canvas is filtered for resizes so the rows follow its width.
    _canvas->installEventFilter(this);
    _scroll->setWidget(_canvas);
    column->addWidget(_scroll);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showVisibleRows(); });
}

int LazyRows::scrollBarWidth() const
{
    return _scroll->verticalScrollBar()->sizeHint().width();
}

void LazyRows::reset(int count, int rowHeight)
{
    // Deletes the row widgets themselves; the next pass builds them again from the builder.
    qDeleteAll(_rows);
    _rows.clear();
    _count = count;
    _rowHeight = rowHeight;
    // The minimum height sets the scroll range: 5000 rows of 40 px give a 200000 px canvas.
    _canvas->setMinimumHeight(count * rowHeight);
    showVisibleRows();
}

void LazyRows::placeRow(int row, QWidget* widget) const
{
    widget->setGeometry(0, row * _rowHeight, _canvas->width(), _rowHeight);
}

void LazyRows::showVisibleRows()
{
    if (_rowHeight <= 0 || !_builder)
        return;
    const int top = _scroll->verticalScrollBar()->value();
    const int bottom = top + _scroll->viewport()->height();
    // With rowHeight 40, top 2000 and a 400 px viewport (bottom 2400), first is 50 − 10 = 40 and
    // last is 60 + 10 = 70, capped at count − 1.
    const int first = qMax(0, top / _rowHeight - rowsBeyondView);
    const int last = qMin(_count - 1, bottom / _rowHeight + rowsBeyondView);
    QWidget* focused = QApplication::focusWidget();
    for (auto it = _rows.begin(); it != _rows.end();) {
        // The row that holds the focus is kept even when it lies outside the band, so its focus is
        // not lost.
        const bool keep = (it.key() >= first && it.key() <= last) || (focused && it.value()->isAncestorOf(focused));
        if (keep) {
            ++it;
        } else {
            delete it.value();
            it = _rows.erase(it);
        }
    }
    for (int i = first; i <= last; ++i) {
        if (_rows.contains(i))
            continue;
        QWidget* row = _builder(i, _canvas);
        // Filtering each button's events lets a FocusIn scroll its row into view.
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
            button->installEventFilter(this);
        placeRow(i, row);
        row->show();
        _rows.insert(i, row);
    }
    // The Tab chain is relinked on every pass. QMap iterates keys in ascending order, so the chain
    // follows row order even when rows were made out of order.
    QWidget* previous = _tabStart;
    for (QWidget* row : std::as_const(_rows)) {
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
            if (previous)
                QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
}

bool LazyRows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _canvas && event->type() == QEvent::Resize) {
        // Every existing row is placed again at the canvas's new width.
        for (auto it = _rows.cbegin(); it != _rows.cend(); ++it)
            placeRow(it.key(), it.value());
        showVisibleRows();
    } else if (event->type() == QEvent::FocusIn) {
        // A row reached with Tab comes into view, and the rows around it are made.
        if (auto* button = qobject_cast<QWidget*>(watched))
            _scroll->ensureWidgetVisible(button, 0, 8);
    }
    return QWidget::eventFilter(watched, event);
}
