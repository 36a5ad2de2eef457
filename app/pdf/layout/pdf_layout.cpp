/*
 * Supplies the shared 72 dpi measuring device and the nodes without content: fixed gaps, forced
 * page breaks and keep wrappers, plus the base split that refuses any cut. Keep wrappers answer
 * split in two rounds. The first round hands the whole child on as the rest, flagged as now
 * sitting on a fresh page. The second round, asked on that page, falls back to the child's own
 * split.
 */
#include "pdf/layout/pdf_layout_p.h"

#include <QImage>
#include <algorithm>
#include <memory>

namespace pdf {

QPaintDevice* measureDevice()
{
    // Built on the first call only; the same image is returned to every caller afterwards.
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(2835); // 72 dpi
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

std::pair<NodePtr, NodePtr> Node::split(qreal, qreal) const
{
    // The default for nodes that cannot be cut: both halves null, which callers read as nothing
    // fitting.
    return {nullptr, nullptr};
}

namespace {

class GapNode final : public Node {
public:
    GapNode(qreal w, qreal h) : _w(w), _h(h) {}
    // Only the width is clipped to what is available, never the height: a 20-point vgap stays 20
    // high at any width.
    QSizeF measure(qreal availableWidth) const override { return {std::min(_w, availableWidth), _h}; }
    void paint(QPainter&, const QRectF&) const override {}
    bool isSpace() const override { return true; }

private:
    qreal _w, _h;
};

class KeepNode final : public Node {
public:
    KeepNode(NodePtr child, bool withNext, bool onFreshPage = false)
        : _child(std::move(child)), _withNext(withNext), _onFreshPage(onFreshPage)
    {
    }
    QSizeF measure(qreal availableWidth) const override { return _child->measure(availableWidth); }
    void paint(QPainter& painter, const QRectF& rect) const override { _child->paint(painter, rect); }
    int flex() const override { return _child->flex(); }
    bool keepWithNext() const override { return _withNext; }
    // Always true, because asking split is how a keep gets itself moved to the next page.
    bool splittable() const override { return true; }
    // First asked: nothing here, all of it on the next page. Asked again on that fresh page, it
    // is taller than a page: split the child after all rather than cut it off.
    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        if (!_onFreshPage)
            return {nullptr, std::make_shared<KeepNode>(_child, _withNext, true)};
        // A child that cannot be split gives both null here too, so even on a fresh page the
        // caller sees that nothing fits.
        if (_child->splittable())
            return _child->split(width, height);
        return {nullptr, nullptr};
    }

private:
    NodePtr _child;
    bool _withNext;
    bool _onFreshPage;
};

class PageBreakNode final : public Node {
public:
    QSizeF measure(qreal) const override { return {0, 0}; }
    void paint(QPainter&, const QRectF&) const override {}
    bool isPageBreak() const override { return true; }
};

} // namespace

NodePtr gap(qreal width, qreal height)
{
    return std::make_shared<GapNode>(width, height);
}
NodePtr pageBreak()
{
    return std::make_shared<PageBreakNode>();
}
NodePtr keep(NodePtr child, bool withNext)
{
    return std::make_shared<KeepNode>(std::move(child), withNext);
}

} // namespace pdf
