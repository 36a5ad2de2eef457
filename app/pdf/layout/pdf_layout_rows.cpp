/*
 * Lays out children side by side (rows) or stacked (columns), with flexible wrappers that claim
 * shares of the space left along the main axis. A row allocates widths in two passes: non-flexible
 * children first, in order, each within what is left, then flexible ones sharing the remainder.
 * Measure, baseline, paint and split each recompute that allocation from the width they are given,
 * so the same width must always yield the same widths. Columns measure every child at their full
 * width and hand any surplus height to flexible children, or else to their main alignment. Both
 * drop null children on construction, and both split by building new rows or columns from their
 * children or from the children's halves.
 */
#include "pdf/layout/pdf_layout_p.h"

#include <QPainter>
#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace pdf {

namespace {

class FlexibleNode final : public Node {
public:
    // A flex below 1 is raised to 1, so a wrapped child always counts as flexible in allocate.
    FlexibleNode(NodePtr child, int flex, FlexFit fit) : _child(std::move(child)), _flex(std::max(flex, 1)), _fit(fit)
    {
    }
    QSizeF measure(qreal availableWidth) const override { return _child->measure(availableWidth); }
    void paint(QPainter& painter, const QRectF& rect) const override { _child->paint(painter, rect); }
    qreal baseline(qreal width) const override { return _child->baseline(width); }
    int flex() const override { return _flex; }
    FlexFit fit() const { return _fit; }
    const NodePtr& child() const { return _child; }

private:
    NodePtr _child;
    int _flex;
    FlexFit _fit;
};

class RowNode final : public Node {
public:
    RowNode(std::vector<NodePtr> children, MainAlign main, CrossAlign cross)
        : _children(std::move(children)), _main(main), _cross(cross)
    {
        // Nulls are dropped once here, so every later loop may dereference its children.
        std::erase(_children, nullptr);
    }

    QSizeF measure(qreal availableWidth) const override
    {
        bool anyFlex = false;
        const auto widths = allocate(availableWidth, anyFlex);
        qreal height = 0, sum = 0;
        // In Baseline mode each child is pushed down by the gap between the deepest baseline and
        // its own. With baselines 10 and 14 and heights 20 and 16, the first child ends at 24, so
        // the row is 24 high.
        const qreal base = _cross == CrossAlign::Baseline ? baselineOf(widths) : 0;
        for (size_t i = 0; i < _children.size(); ++i) {
            qreal h = _children[i]->measure(widths[i]).height();
            if (_cross == CrossAlign::Baseline)
                h += base - _children[i]->baseline(widths[i]);
            height = std::max(height, h);
            sum += widths[i];
        }
        // Tight flexible shares or a non-Start alignment spread over the full width, so the row
        // claims all of it; a row whose only flexible children are Loose reports just their sum.
        const bool full = anyFlex || _main != MainAlign::Start;
        return {full ? availableWidth : std::min(sum, availableWidth), height};
    }

    qreal baseline(qreal width) const override
    {
        bool anyFlex = false;
        const auto widths = allocate(width, anyFlex);
        return _cross == CrossAlign::Baseline ? baselineOf(widths) : measure(width).height();
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        bool anyFlex = false;
        const auto widths = allocate(rect.width(), anyFlex);
        qreal sum = 0;
        for (qreal w : widths)
            sum += w;
        // Free space is only what Loose or non-flexible children leave; a Tight flexible child
        // takes the whole remainder, so free is then zero and main alignment changes nothing.
        const qreal free = std::max<qreal>(0, rect.width() - sum);
        const qreal base = _cross == CrossAlign::Baseline ? baselineOf(widths) : 0;
        qreal x = rect.left(), spacing = 0;
        switch (_main) {
        case MainAlign::Start:
            break;
        case MainAlign::Center:
            x += free / 2;
            break;
        case MainAlign::End:
            x += free;
            break;
        case MainAlign::SpaceBetween:
            // A single child gets no spacing and stays at the start.
            if (_children.size() > 1)
                spacing = free / qreal(_children.size() - 1);
            break;
        }
        for (size_t i = 0; i < _children.size(); ++i) {
            // Each child is painted at its own measured height; only Stretch gives it the full
            // height of the row.
            const qreal h = _children[i]->measure(widths[i]).height();
            QRectF r(x, rect.top(), widths[i], h);
            switch (_cross) {
            case CrossAlign::Start:
                break;
            case CrossAlign::Center:
                r.moveTop(rect.top() + (rect.height() - h) / 2);
                break;
            case CrossAlign::End:
                r.moveTop(rect.bottom() - h);
                break;
            case CrossAlign::Stretch:
                r.setHeight(rect.height());
                break;
            case CrossAlign::Baseline:
                r.moveTop(rect.top() + base - _children[i]->baseline(widths[i]));
                break;
            }
            _children[i]->paint(painter, r);
            x += widths[i] + spacing;
        }
    }

    bool splittable() const override { return true; }

    // Every child is cut at the same height; a child that already ended leaves an empty space
    // of its width in the rest, so the columns of the row stay where they were.
    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        bool anyFlex = false;
        const auto widths = allocate(width, anyFlex);
        std::vector<NodePtr> first, rest;
        bool more = false;
        for (size_t i = 0; i < _children.size(); ++i) {
            // A flexible wrapper is looked through so that its real child is split. Both halves
            // are then wrapped again with the same flex and fit, keeping the allocation the same
            // on both pages.
            const auto* flexible = dynamic_cast<const FlexibleNode*>(_children[i].get());
            const NodePtr& inner = flexible ? flexible->child() : _children[i];
            NodePtr head = inner, tail;
            // The 0.01 slack absorbs rounding, so a child exactly as tall as the space is not
            // split.
            if (inner->measure(widths[i]).height() > height + 0.01) {
                // A single child that cannot be cut, or that has no part that fits, makes the
                // whole row not fit.
                if (!inner->splittable())
                    return {nullptr, nullptr};
                std::tie(head, tail) = inner->split(widths[i], height);
                if (!head)
                    return {nullptr, nullptr};
            }
            more = more || tail;
            if (!tail)
                tail = gap(flexible ? 0 : widths[i], 0);
            if (flexible) {
                head = pdf::flexible(head, flexible->flex(), flexible->fit());
                tail = pdf::flexible(tail, flexible->flex(), flexible->fit());
            }
            first.push_back(head);
            rest.push_back(tail);
        }
        if (!more)
            return {row(_children, _main, _cross), nullptr};
        return {row(std::move(first), _main, _cross), row(std::move(rest), _main, _cross)};
    }

private:
    qreal baselineOf(const std::vector<qreal>& widths) const
    {
        qreal base = 0;
        for (size_t i = 0; i < _children.size(); ++i)
            base = std::max(base, _children[i]->baseline(widths[i]));
        return base;
    }

    // Fixed children first, in order, each within what is left; flexible ones share the rest.
    std::vector<qreal> allocate(qreal available, bool& anyFlex) const
    {
        std::vector<qreal> widths(_children.size(), 0);
        qreal used = 0;
        int totalFlex = 0;
        for (size_t i = 0; i < _children.size(); ++i) {
            if (int f = _children[i]->flex()) {
                totalFlex += f;
                continue;
            }
            const qreal left = std::max<qreal>(0, available - used);
            // Each non-flexible child is measured within what earlier ones left, so in a crowded
            // row the last ones are squeezed first, down to zero.
            widths[i] = std::min(_children[i]->measure(left).width(), left);
            used += widths[i];
        }
        // anyFlex is set only when a Tight share is handed out; Loose children never make the row
        // take the full width.
        anyFlex = false;
        if (totalFlex == 0)
            return widths;
        const qreal rest = std::max<qreal>(0, available - used);
        for (size_t i = 0; i < _children.size(); ++i) {
            const int f = _children[i]->flex();
            if (!f)
                continue;
            // Shares are proportional to flex over the total, which counts Loose children too, so
            // a share a Loose child does not use stays free.
            const qreal share = rest * f / totalFlex;
            const auto* flexible = dynamic_cast<const FlexibleNode*>(_children[i].get());
            if (flexible && flexible->fit() == FlexFit::Loose) {
                widths[i] = std::min(_children[i]->measure(share).width(), share);
            } else {
                widths[i] = share;
                anyFlex = true;
            }
        }
        return widths;
    }

    std::vector<NodePtr> _children;
    MainAlign _main;
    CrossAlign _cross;
};

class ColumnNode final : public Node {
public:
    ColumnNode(std::vector<NodePtr> children, CrossAlign cross, MainAlign main)
        : _children(std::move(children)), _cross(cross), _main(main)
    {
        std::erase(_children, nullptr);
    }

    QSizeF measure(qreal availableWidth) const override
    {
        qreal w = 0, h = 0;
        for (const auto& c : _children) {
            const QSizeF s = c->measure(availableWidth);
            w = std::max(w, s.width());
            h += s.height();
        }
        // Heights add up; the width is that of the widest child, or all of it with Stretch.
        return {_cross == CrossAlign::Stretch ? availableWidth : std::min(w, availableWidth), h};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        std::vector<QSizeF> sizes;
        qreal natural = 0;
        int totalFlex = 0;
        for (const auto& c : _children) {
            // Every child is measured at the column's full width, whatever the cross alignment, so
            // texts wrap to that width.
            sizes.push_back(c->measure(rect.width()));
            natural += sizes.back().height();
            totalFlex += c->flex();
        }
        // Extra height exists only when the parent gives more than the natural sum, as a Stretch
        // row does. Flexible children absorb it; without them the main alignment places the
        // children.
        const qreal extra = std::max<qreal>(0, rect.height() - natural);
        qreal y = rect.top(), spacing = 0;
        if (totalFlex > 0) {
            for (size_t i = 0; i < _children.size(); ++i)
                if (int f = _children[i]->flex())
                    sizes[i].setHeight(sizes[i].height() + extra * f / totalFlex);
        } else {
            switch (_main) {
            case MainAlign::Start:
                break;
            case MainAlign::Center:
                y += extra / 2;
                break;
            case MainAlign::End:
                y += extra;
                break;
            case MainAlign::SpaceBetween:
                if (_children.size() > 1)
                    spacing = extra / qreal(_children.size() - 1);
                break;
            }
        }
        for (size_t i = 0; i < _children.size(); ++i) {
            // No child is given more than the column's width.
            const qreal w = std::min(sizes[i].width(), rect.width());
            QRectF r(rect.left(), y, w, sizes[i].height());
            switch (_cross) {
            case CrossAlign::Start:
                break;
            case CrossAlign::Center:
                r.moveLeft(rect.left() + (rect.width() - w) / 2);
                break;
            case CrossAlign::End:
                r.moveLeft(rect.right() - w);
                break;
            case CrossAlign::Stretch:
                r.setWidth(rect.width());
                break;
            // Baseline has no meaning in a column and behaves as Start.
            case CrossAlign::Baseline:
                break;
            }
            _children[i]->paint(painter, r);
            y += sizes[i].height() + spacing;
        }
    }

    bool splittable() const override { return true; }

    // Between children; a splittable child that straddles the cut is split itself.
    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        std::vector<NodePtr> first, rest;
        qreal used = 0;
        size_t i = 0;
        for (; i < _children.size(); ++i) {
            // Whole children are taken while their running total fits within height, with the same
            // 0.01 slack as rows.
            const qreal h = _children[i]->measure(width).height();
            if (used + h > height + 0.01)
                break;
            first.push_back(_children[i]);
            used += h;
        }
        // Everything fits: a new column of the same children and no rest.
        if (i == _children.size())
            return {column(_children, _cross, _main), nullptr};
        // Only the first child that did not fit is tried for a split; when its head is null it
        // moves whole into the rest.
        if (_children[i]->splittable()) {
            auto [head, tail] = _children[i]->split(width, height - used);
            if (head) {
                first.push_back(head);
                if (tail)
                    rest.push_back(tail);
                ++i;
            }
        }
        rest.insert(rest.end(), _children.begin() + i, _children.end());
        // Nothing fits when neither a whole child nor a head of the straddling one went in, as
        // with a too-tall unsplittable first child.
        if (first.empty())
            return {nullptr, nullptr};
        return {column(std::move(first), _cross, _main), column(std::move(rest), _cross, _main)};
    }

private:
    std::vector<NodePtr> _children;
    CrossAlign _cross;
    MainAlign _main;
};

} // namespace

NodePtr flexSpace(int flex)
{
    // A flexible empty gap: it has no size of its own and takes only its share.
    return flexible(gap(0, 0), flex);
}
NodePtr flexible(NodePtr child, int flex, FlexFit fit)
{
    // A null child becomes an empty gap, so a FlexibleNode always has a child to forward its calls
    // to.
    return std::make_shared<FlexibleNode>(child ? std::move(child) : gap(0, 0), flex, fit);
}
NodePtr row(std::vector<NodePtr> children, MainAlign main, CrossAlign cross)
{
    return std::make_shared<RowNode>(std::move(children), main, cross);
}
NodePtr column(std::vector<NodePtr> children, CrossAlign cross, MainAlign main)
{
    return std::make_shared<ColumnNode>(std::move(children), cross, main);
}

} // namespace pdf
