#include "pdf/layout/pdf_layout_p.h"

#include <QPainter>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace pdf {

namespace {

// The rows of a table are shared by every page's part of it: a part is the header rows plus a
// range of the body rows, so splitting a long table costs only the rows on the page, not a
// copy of everything after them.
struct TableData {
    TableSpec spec;
    // Row heights for one set of column widths, summed from the first row (header rows
    // included): the height of a long rest is a difference, not a walk over its rows.
    mutable std::vector<qreal> prefixWidths;
    mutable std::vector<qreal> prefix;
};

class TableNode final : public Node {
public:
    explicit TableNode(TableSpec spec)
    {
        auto d = std::make_shared<TableData>();
        d->spec = std::move(spec);
        auto& s = d->spec;
        for (auto& r : s.rows)
            r.cells.resize(s.columns.size());
        s.headerRows = std::clamp<int>(s.headerRows, 0, int(s.rows.size()));
        _begin = size_t(s.headerRows);
        _end = s.rows.size();
        _d = std::move(d);
    }

    TableNode(std::shared_ptr<const TableData> d, size_t begin, size_t end, std::vector<qreal> widths)
        : _d(std::move(d)), _begin(begin), _end(end), _fixed(std::move(widths))
    {
    }

    QSizeF measure(qreal availableWidth) const override
    {
        const auto& widths = columnWidths(availableWidth);
        qreal w = 0, h = 0;
        for (qreal c : widths)
            w += c;
        if (_end - _begin > exactSumLimit) {
            // Only a rest running over several pages gets here; pagination just needs to see
            // that it does not fit.
            const auto& p = prefix(widths);
            h = p[headerRows()] + (p[_end] - p[_begin]);
        } else {
            for (size_t i = 0; i < rowCount(); ++i)
                h += rowHeight(row(i), widths);
        }
        return {w, h};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        const auto& s = _d->spec;
        const auto widths = columnWidths(rect.width());
        const qreal g = s.gridWidth;
        const size_t count = rowCount();
        qreal tableW = 0;
        for (qreal c : widths)
            tableW += c;
        std::vector<qreal> tops;
        qreal y = rect.top();
        for (size_t i = 0; i < count; ++i) {
            const TableRow& r = row(i);
            const qreal h = rowHeight(r, widths);
            tops.push_back(y);
            if (r.fill.isValid())
                painter.fillRect(QRectF(rect.left(), y, tableW, h), r.fill);
            qreal x = rect.left();
            for (size_t c = 0; c < widths.size(); ++c) {
                if (const auto& cell = r.cells[c]) {
                    const QRectF inner(x + g / 2 + r.padding.left(), y + g / 2 + r.lineAbove + r.padding.top(),
                                       std::max<qreal>(0, widths[c] - g - r.padding.left() - r.padding.right()),
                                       h - g - r.lineAbove - r.lineBelow - r.padding.top() - r.padding.bottom());
                    const qreal ch = cell->measure(inner.width()).height();
                    QRectF cr(inner.left(), inner.top(), inner.width(), ch);
                    if (s.cellAlign == CrossAlign::Center)
                        cr.moveTop(inner.top() + (inner.height() - ch) / 2);
                    else if (s.cellAlign == CrossAlign::End)
                        cr.moveTop(inner.bottom() - ch);
                    else if (s.cellAlign == CrossAlign::Stretch)
                        cr.setHeight(inner.height());
                    cell->paint(painter, cr);
                }
                x += widths[c];
            }
            y += h;
        }
        tops.push_back(y);

        painter.save();
        auto line = [&](qreal width, QPointF a, QPointF b) {
            QPen pen(s.lineColor, width);
            pen.setCapStyle(Qt::SquareCap);
            painter.setPen(pen);
            painter.drawLine(a, b);
        };
        for (size_t i = 0; i < count; ++i) {
            const auto& r = row(i);
            if (r.lineAbove > 0)
                line(r.lineAbove, {rect.left(), tops[i] + g / 2 + r.lineAbove / 2},
                     {rect.left() + tableW, tops[i] + g / 2 + r.lineAbove / 2});
            if (r.lineBelow > 0)
                line(r.lineBelow, {rect.left(), tops[i + 1] - g / 2 - r.lineBelow / 2},
                     {rect.left() + tableW, tops[i + 1] - g / 2 - r.lineBelow / 2});
        }
        if (g > 0 && count > 0) {
            const qreal top = tops.front() + g / 2, bottom = tops.back() - g / 2;
            const qreal left = rect.left() + g / 2, right = rect.left() + tableW - g / 2;
            for (size_t i = 0; i < tops.size(); ++i) {
                const qreal yy = i == 0 ? top : i + 1 == tops.size() ? bottom : tops[i];
                line(g, {left, yy}, {right, yy});
            }
            qreal x = rect.left();
            for (size_t c = 0; c <= widths.size(); ++c) {
                const qreal xx = c == 0 ? left : c == widths.size() ? right : x;
                line(g, {xx, top}, {xx, bottom});
                if (c < widths.size())
                    x += widths[c];
            }
        }
        painter.restore();
    }

    bool splittable() const override { return true; }

    // Walks only the rows that fit (and the first that does not).
    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        const auto widths = columnWidths(width);
        const size_t header = headerRows();
        qreal used = 0;
        for (size_t i = 0; i < header; ++i)
            used += rowHeight(_d->spec.rows[i], widths);
        size_t k = _begin;
        while (k < _end) {
            const qreal h = rowHeight(_d->spec.rows[k], widths);
            if (used + h > height + 0.01)
                break;
            used += h;
            ++k;
        }
        if (k == _end)
            return {part(_begin, _end, widths), nullptr};
        if (k == _begin && !_forceOneRow) {
            auto rest = std::make_shared<TableNode>(_d, _begin, _end, widths);
            rest->_forceOneRow = true;
            return {nullptr, rest};
        }
        if (k == _begin)
            ++k; // a row taller than a page goes on a page of its own
        return {part(_begin, k, widths), part(k, _end, widths)};
    }

private:
    // Above this many body rows the height comes from the running sums (which may differ from
    // a row-by-row sum in the last bits); a part that fits on a page is summed row by row.
    static constexpr size_t exactSumLimit = 512;

    NodePtr part(size_t begin, size_t end, const std::vector<qreal>& widths) const
    {
        return std::make_shared<TableNode>(_d, begin, end, widths);
    }

    size_t headerRows() const { return size_t(_d->spec.headerRows); }
    size_t rowCount() const { return headerRows() + (_end - _begin); }
    // The i-th row of this part: header rows first, then the body range.
    const TableRow& row(size_t i) const
    {
        const size_t header = headerRows();
        return _d->spec.rows[i < header ? i : _begin + (i - header)];
    }

    const std::vector<qreal>& prefix(const std::vector<qreal>& widths) const
    {
        if (_d->prefix.empty() || _d->prefixWidths != widths) {
            const auto& rows = _d->spec.rows;
            _d->prefix.assign(rows.size() + 1, 0);
            for (size_t i = 0; i < rows.size(); ++i)
                _d->prefix[i + 1] = _d->prefix[i] + rowHeight(rows[i], widths);
            _d->prefixWidths = widths;
        }
        return _d->prefix;
    }

    qreal rowHeight(const TableRow& r, const std::vector<qreal>& widths) const
    {
        const qreal g = _d->spec.gridWidth;
        qreal content = 0;
        for (size_t c = 0; c < widths.size(); ++c)
            if (const auto& cell = r.cells[c])
                content = std::max(
                    content,
                    cell->measure(std::max<qreal>(0, widths[c] - g - r.padding.left() - r.padding.right())).height());
        return content + g + r.lineAbove + r.lineBelow + r.padding.top() + r.padding.bottom();
    }

    const std::vector<qreal>& columnWidths(qreal available) const
    {
        if (_fixed)
            return *_fixed;
        // The natural widths of content columns need every cell of the table: once per width.
        if (!_widthsCache || _widthsCache->first != available)
            _widthsCache = std::make_pair(available, computeWidths(available));
        return _widthsCache->second;
    }

    std::vector<qreal> computeWidths(qreal available) const
    {
        const auto& s = _d->spec;
        const size_t n = s.columns.size();
        std::vector<qreal> w(n, 0);
        qreal fixedSum = 0, contentSum = 0, totalFlex = 0;
        for (size_t c = 0; c < n; ++c) {
            const auto& col = s.columns[c];
            if (col.kind == TableColumn::Kind::Fixed) {
                w[c] = col.value;
                fixedSum += w[c];
            } else if (col.kind == TableColumn::Kind::Flex) {
                totalFlex += col.value;
            } else {
                for (const auto& r : s.rows) {
                    const qreal natural = r.cells[c] ? r.cells[c]->measure(unbounded).width() : 0;
                    w[c] = std::max(w[c], natural + s.gridWidth + r.padding.left() + r.padding.right());
                }
                contentSum += w[c];
            }
        }
        const qreal rest = available - fixedSum - contentSum;
        if (rest < 0 && contentSum > 0) {
            shareNarrowWidth(w, available - fixedSum);
            return w;
        }
        if (totalFlex > 0 && rest > 0) {
            for (size_t c = 0; c < n; ++c)
                if (s.columns[c].kind == TableColumn::Kind::Flex)
                    w[c] = rest * s.columns[c].value / totalFlex;
        } else if (contentSum > 0 && s.fillWidth && totalFlex == 0) {
            // fillWidth: content columns take the spare width in proportion.
            const qreal factor = std::max<qreal>(0, available - fixedSum) / contentSum;
            for (size_t c = 0; c < n; ++c)
                if (s.columns[c].kind == TableColumn::Kind::Content)
                    w[c] *= factor;
        }
        return w;
    }

    // The content columns do not fit at their natural widths `w`. Columns that fit into an even
    // share keep their width (numbers, dates, single words never break); the wider ones share
    // what is left in proportion, each at least as wide as its longest word while there is room
    // for that, and their texts wrap.
    void shareNarrowWidth(std::vector<qreal>& w, qreal available) const
    {
        const auto& s = _d->spec;
        std::vector<size_t> wide;
        for (size_t c = 0; c < s.columns.size(); ++c)
            if (s.columns[c].kind == TableColumn::Kind::Content)
                wide.push_back(c);
        qreal left = std::max<qreal>(0, available);
        for (bool settled = false; !settled && !wide.empty();) {
            settled = true;
            const qreal share = left / qreal(wide.size());
            for (auto it = wide.begin(); it != wide.end();) {
                if (w[*it] <= share) {
                    left -= w[*it];
                    it = wide.erase(it);
                    settled = false;
                } else {
                    ++it;
                }
            }
        }
        if (wide.empty())
            return;
        std::vector<qreal> least(s.columns.size(), 0);
        qreal naturalSum = 0, leastSum = 0;
        for (size_t c : wide) {
            for (const auto& r : s.rows)
                if (r.cells[c])
                    least[c] = std::max(least[c], r.cells[c]->minimumWidth() + s.gridWidth + r.padding.left() +
                                                      r.padding.right());
            least[c] = std::min(least[c], w[c]);
            naturalSum += w[c];
            leastSum += least[c];
        }
        if (leastSum <= left && naturalSum > leastSum) {
            const qreal factor = (left - leastSum) / (naturalSum - leastSum);
            for (size_t c : wide)
                w[c] = least[c] + (w[c] - least[c]) * factor;
        } else {
            for (size_t c : wide)
                w[c] *= left / naturalSum;
        }
    }

    std::shared_ptr<const TableData> _d;
    size_t _begin = 0, _end = 0; // body rows of this part
    std::optional<std::vector<qreal>> _fixed;
    mutable std::optional<std::pair<qreal, std::vector<qreal>>> _widthsCache;
    bool _forceOneRow = false;
};

} // namespace

NodePtr table(TableSpec spec)
{
    return std::make_shared<TableNode>(std::move(spec));
}

} // namespace pdf
