/*
 * Draws boxes around one child (fill, border, optional rounded corners), scaled images and
 * horizontal rules. A box's size is its child's size plus its chrome, meaning twice the border
 * plus the padding on each axis, with any fixed width or minimum height applied on top. Paint
 * fills, then strokes, then hands the child its inner rectangle. Splitting a box cuts its child
 * within the inner width and the height left after the chrome, and wraps both halves in boxes of
 * the same style, so border and padding repeat on each page.
 */
#include "pdf/layout/pdf_layout_p.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <memory>

namespace pdf {

namespace {

QPainterPath roundedPath(const QRectF& r, const Radii& radii)
{
    // Each radius is clamped to half the shorter side so the arcs on one edge never overlap: on a
    // 40×10 rectangle a 12-point radius becomes 5.
    const qreal cap = std::min(r.width(), r.height()) / 2;
    const qreal tl = std::clamp<qreal>(radii.topLeft, 0, cap), tr = std::clamp<qreal>(radii.topRight, 0, cap);
    const qreal br = std::clamp<qreal>(radii.bottomRight, 0, cap), bl = std::clamp<qreal>(radii.bottomLeft, 0, cap);
    QPainterPath p;
    // Traced clockwise from just right of the top-left corner; each arcTo has a negative sweep, so
    // it turns clockwise by 90 degrees into the next edge.
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

class BoxNode final : public Node {
public:
    BoxNode(NodePtr child, BoxStyle style) : _child(std::move(child)), _s(std::move(style)) {}

    QSizeF measure(qreal availableWidth) const override
    {
        // The child is measured inside the fixed width when there is one, otherwise inside
        // everything available.
        const qreal outer = _s.width ? *_s.width : availableWidth;
        const QSizeF c = childSize(outer);
        const qreal chromeW = 2 * _s.borderWidth + _s.padding.left() + _s.padding.right();
        const qreal chromeH = 2 * _s.borderWidth + _s.padding.top() + _s.padding.bottom();
        // A child 80 wide with border 1 and padding 5 left and right wants 92 when neither fixed
        // width nor expand is set, capped at the available width.
        qreal w = _s.width ? *_s.width : _s.expand ? availableWidth : std::min(availableWidth, c.width() + chromeW);
        // A box never draws its content outside itself: a given height is what it takes unless
        // the content needs more.
        const qreal h = std::max(c.height() + chromeH, _s.height.value_or(0));
        return {w, h};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (_s.fill.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(_s.fill);
            if (_s.radii.isZero())
                painter.drawRect(rect);
            else
                painter.drawPath(roundedPath(rect, _s.radii));
        }
        if (_s.borderWidth > 0) {
            // A pen is centred on its path, so the outline is inset by half the border width to
            // keep the whole stroke inside rect.
            const qreal half = _s.borderWidth / 2;
            const QRectF line = rect.adjusted(half, half, -half, -half);
            QPen pen(_s.borderColor, _s.borderWidth);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            if (_s.radii.isZero()) {
                painter.drawRect(line);
            } else {
                // The radii shrink by the same half-width so the stroke's outer edge follows the
                // fill's corners: a 4-point radius with a 2-point border is drawn at 3.
                Radii r = _s.radii;
                for (qreal* v : {&r.topLeft, &r.topRight, &r.bottomRight, &r.bottomLeft})
                    *v = std::max<qreal>(0, *v - half);
                painter.drawPath(roundedPath(line, r));
            }
        }
        // Restored before the child paints so the antialiasing hint, pen and brush do not carry
        // over into its drawing.
        painter.restore();
        if (!_child)
            return;
        const qreal b = _s.borderWidth;
        const QRectF inner = rect.adjusted(b + _s.padding.left(), b + _s.padding.top(), -(b + _s.padding.right()),
                                           -(b + _s.padding.bottom()));
        // The child gets its measured height, not the whole inner height, so childAlign has room
        // to move it inside a taller box.
        const qreal h = _child->measure(std::max<qreal>(0, inner.width())).height();
        QRectF r(inner.left(), inner.top(), std::max<qreal>(0, inner.width()), h);
        if (_s.childAlign & Qt::AlignVCenter)
            r.moveTop(inner.top() + (inner.height() - h) / 2);
        else if (_s.childAlign & Qt::AlignBottom)
            r.moveTop(inner.bottom() - h);
        _child->paint(painter, r);
    }

    // A fixed height keeps the box whole on one page; so does a null or unsplittable child.
    bool splittable() const override { return _child && !_s.height && _child->splittable(); }

    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        const qreal outer = _s.width ? *_s.width : width;
        const qreal inner = std::max<qreal>(0, outer - 2 * _s.borderWidth - _s.padding.left() - _s.padding.right());
        const qreal chromeH = 2 * _s.borderWidth + _s.padding.top() + _s.padding.bottom();
        // The child is cut at the inner width and at the height left after the chrome: 100 points
        // with border 1 and padding 5 top and bottom leave 88.
        auto [head, tail] = _child->split(inner, height - chromeH);
        // Nothing of the child fits, so nothing of the box does either.
        if (!head)
            return {nullptr, nullptr};
        if (!tail)
            return {std::make_shared<BoxNode>(head, _s), nullptr};
        return {std::make_shared<BoxNode>(head, _s), std::make_shared<BoxNode>(tail, _s)};
    }

private:
    QSizeF childSize(qreal outerWidth) const
    {
        if (!_child)
            return {0, 0};
        const qreal inner = outerWidth - 2 * _s.borderWidth - _s.padding.left() - _s.padding.right();
        return _child->measure(std::max<qreal>(0, inner));
    }

    NodePtr _child;
    BoxStyle _s;
};

class ImageNode final : public Node {
public:
    ImageNode(std::optional<QImage> img, qreal height) : _img(std::move(img)), _h(height)
    {
        // A null image is treated like no image at all, so measure and paint only need to check
        // the optional.
        if (_img && _img->isNull())
            _img.reset();
    }

    QSizeF measure(qreal availableWidth) const override
    {
        if (!_img)
            return {0, _h};
        // The width follows the aspect ratio at height _h, capped by what is available, and max(1,
        // …) avoids a division by zero. A 300×100 image at height 40 wants 120.
        return {std::min(availableWidth, _img->width() * _h / std::max(1, _img->height())), _h};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        if (!_img || rect.isEmpty())
            return;
        // Scaled to fit within rect with the aspect ratio kept, then centred, so a rect wider than
        // measured leaves margins rather than stretching the image.
        QSizeF s = QSizeF(_img->size()).scaled(rect.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), s);
        target.moveCenter(rect.center());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *_img);
        painter.restore();
    }

private:
    std::optional<QImage> _img;
    qreal _h;
};

class RuleNode final : public Node {
public:
    RuleNode(std::optional<qreal> length, qreal thickness, qreal band, QColor color)
        : _len(length), _t(thickness), _band(band), _color(std::move(color))
    {
    }
    QSizeF measure(qreal availableWidth) const override
    {
        // Takes the band's full height even though the line itself is only _t thick.
        return {_len ? std::min(*_len, availableWidth) : availableWidth, _band};
    }
    void paint(QPainter& painter, const QRectF& rect) const override
    {
        const qreal len = _len ? std::min(*_len, rect.width()) : rect.width();
        // The line runs through the middle of the band; FlatCap keeps it from reaching past its
        // length by half the thickness.
        const qreal y = rect.top() + _band / 2;
        painter.save();
        QPen pen(_color, _t);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(rect.left(), y), QPointF(rect.left() + len, y));
        painter.restore();
    }

private:
    std::optional<qreal> _len;
    qreal _t, _band;
    QColor _color;
};

} // namespace

NodePtr box(NodePtr child, const BoxStyle& style)
{
    return std::make_shared<BoxNode>(std::move(child), style);
}
NodePtr padded(NodePtr child, const QMarginsF& padding)
{
    // A default BoxStyle has no border, fill or fixed size, so the result differs from its child
    // only by the margins.
    BoxStyle s;
    s.padding = padding;
    return box(std::move(child), s);
}
NodePtr image(const std::optional<QImage>& img, qreal height)
{
    return std::make_shared<ImageNode>(img, height);
}
NodePtr rule(std::optional<qreal> length, qreal thickness, qreal bandHeight, const QColor& color)
{
    return std::make_shared<RuleNode>(length, thickness, bandHeight, color);
}

} // namespace pdf
