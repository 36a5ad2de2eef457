#include "pdf/layout/pdf_layout.h"

#include <QFontMetricsF>
#include <QHashFunctions>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace pdf {

namespace {

// Text is measured on an image at 72 dpi, the resolution the PDF is painted at, so one
// point is one device unit on both.
QPaintDevice* measureDevice()
{
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(2835); // 72 dpi
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

constexpr qreal unbounded = 1e6;

} // namespace

std::pair<NodePtr, NodePtr> Node::split(qreal, qreal) const
{
    return {nullptr, nullptr};
}

// ---- text ------------------------------------------------------------------------------

namespace {

// What every text in one style shares: the font (one per style and thread, not one per text:
// a long table has hundreds of thousands of texts), its line spacing and how far a glyph may
// reach past its advance, which decides whether a line that only just fits still wraps.
struct TextFormat {
    TextStyle style;
    QFont font;
    qreal lineSpacing = 0;
    qreal wrapSlack = 0;
    quint64 id = 0;         // names the style in the size caches: the same on every thread and page
    std::thread::id thread; // the one that may use the font
};
using FormatPtr = std::shared_ptr<const TextFormat>;

quint64 styleId(const TextStyle& style)
{
    // Only styles, never fonts: a handful per process, kept for its whole run.
    static QMutex mutex;
    static std::vector<TextStyle> styles;
    const QMutexLocker lock(&mutex);
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].face == style.face && styles[i].size == style.size && styles[i].color == style.color)
            return i + 1;
    styles.push_back(style);
    return styles.size();
}

FormatPtr textFormat(const TextStyle& style)
{
    // Per thread, since a QFont is not to be used on two threads at once; the weak references
    // let a format go with the last text that uses it (and never outlive the application).
    thread_local std::vector<std::weak_ptr<const TextFormat>> formats;
    for (auto it = formats.begin(); it != formats.end();) {
        FormatPtr f = it->lock();
        if (!f) {
            it = formats.erase(it);
            continue;
        }
        if (f->style.face == style.face && f->style.size == style.size && f->style.color == style.color)
            return f;
        ++it;
    }
    auto f = std::make_shared<TextFormat>();
    f->style = style;
    f->font = style.face.font(style.size);
    const QFontMetricsF metrics(f->font, measureDevice());
    f->lineSpacing = metrics.lineSpacing();
    // Line breaking counts a last glyph's overhang to the right: a text is laid out again when
    // it is narrower than its width by less than that (with room for the layout's rounding).
    f->wrapSlack = std::max<qreal>(style.size / 2, -metrics.minRightBearing()) + 1.0 / 32;
    f->id = styleId(style);
    f->thread = std::this_thread::get_id();
    formats.push_back(f);
    return f;
}

// Sizes of texts shared by every text node with the same content and format on this thread: a
// long table repeats a date, a category or an amount in thousands of cells. Bounded by two
// generations: when the current one is full it becomes the old one, and what is asked for
// again moves back.
class SizeCache {
public:
    struct Key {
        quint64 format;
        qreal width; // negative: the natural size, at unbounded width
        bool wrap;
        QString text;
        bool operator==(const Key&) const = default;
    };

    const QSizeF* find(const Key& key)
    {
        if (auto it = _current.find(key); it != _current.end())
            return &it->second;
        if (auto it = _old.find(key); it != _old.end())
            return &insert(key, it->second);
        return nullptr;
    }

    const QSizeF& insert(const Key& key, QSizeF size)
    {
        if (_current.size() >= generation) {
            _old = std::move(_current);
            _current.clear();
        }
        return _current.insert_or_assign(key, size).first->second;
    }

private:
    struct Hash {
        size_t operator()(const Key& k) const noexcept { return qHashMulti(0, k.format, k.width, k.wrap, k.text); }
    };
    static constexpr size_t generation = 65536;
    std::unordered_map<Key, QSizeF, Hash> _current, _old;
};

SizeCache& sizeCache()
{
    thread_local SizeCache cache;
    return cache;
}

void layOut(QTextLayout& layout, qreal width, bool wrap, qreal spacing, QSizeF* size)
{
    // The layout is built on the 72-dpi measuring device by the caller.
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    // Lines advance by the font's real line spacing. QTextLine::height() is rounded up to a
    // whole point (a 10-point Open Sans line would take 14 points instead of 13.6), which
    // over a full page adds up to a row.
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(width, 0));
        line.setPosition(QPointF(0, y));
        y += spacing;
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (layout.lineCount() == 0)
        y = spacing;
    if (size)
        *size = QSizeF(std::min(widest, std::max<qreal>(width, 0)), y);
}

} // namespace

// Laid-out texts kept while a document is painted, so that a text painted again at the same
// width (a date, a name, an amount in a long table) is not laid out again.
struct TextPaintCache::Layouts {
    struct Key {
        quint64 format;
        qreal width;
        bool wrap;
        int align;
        QString text;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const noexcept
        {
            return qHashMulti(0, k.format, k.width, k.wrap, k.align, k.text);
        }
    };
    // Two generations, as the size cache.
    static constexpr size_t generation = 512;
    std::unordered_map<Key, std::unique_ptr<QTextLayout>, Hash> current, old;

    QTextLayout* find(const Key& key)
    {
        if (auto it = current.find(key); it != current.end())
            return it->second.get();
        if (auto it = old.find(key); it != old.end()) {
            auto layout = std::move(it->second);
            old.erase(it);
            return insert(key, std::move(layout));
        }
        return nullptr;
    }

    QTextLayout* insert(const Key& key, std::unique_ptr<QTextLayout> layout)
    {
        if (current.size() >= generation) {
            old = std::move(current);
            current.clear();
        }
        return current.insert_or_assign(key, std::move(layout)).first->second.get();
    }

    // This thread's own format for texts built on another thread: a document may be painted in
    // parts on several threads. Kept (and its font released) with the painting's cache.
    const TextFormat& adopt(const TextFormat& built)
    {
        FormatPtr& own = formats[built.id];
        if (!own)
            own = textFormat(built.style);
        return *own;
    }
    std::unordered_map<quint64, FormatPtr> formats;
};

namespace {
thread_local TextPaintCache::Layouts* paintLayouts = nullptr;
} // namespace

TextPaintCache::TextPaintCache() : _layouts(std::make_unique<Layouts>()), _outer(paintLayouts)
{
    paintLayouts = _layouts.get();
}

TextPaintCache::~TextPaintCache()
{
    paintLayouts = _outer;
}

namespace {

class TextNode final : public Node {
public:
    TextNode(QString content, FormatPtr format, Qt::Alignment align, bool wrap = true)
        : _text(std::move(content)), _format(std::move(format)), _align(align), _wrap(wrap)
    {
        _text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        _text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    }

    QSizeF measure(qreal availableWidth) const override
    {
        const QSizeF natural = naturalSize();
        const qreal width = std::max<qreal>(availableWidth, 0);
        // Lines that are not wrapped, or that fit with room to spare, are the same as at an
        // unbounded width: no new layout.
        if (!_wrap)
            return {std::min(natural.width(), width), natural.height()};
        if (width >= natural.width() + _format->wrapSlack || (width >= natural.width() && flushEnd()))
            return natural;
        return sharedSize(availableWidth);
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        std::unique_ptr<QTextLayout> own;
        QTextLayout* layout = nullptr;
        TextPaintCache::Layouts::Key key;
        if (paintLayouts) {
            key = {_format->id, rect.width(), _wrap, int(_align), _text};
            layout = paintLayouts->find(key);
        }
        if (!layout) {
            own = std::make_unique<QTextLayout>(_text, local().font, measureDevice());
            layOut(*own, rect.width(), _wrap, _format->lineSpacing, nullptr);
            for (int i = 0; i < own->lineCount(); ++i) {
                QTextLine line = own->lineAt(i);
                qreal x = 0;
                if (_align & Qt::AlignRight)
                    x = rect.width() - line.naturalTextWidth();
                else if (_align & Qt::AlignHCenter)
                    x = (rect.width() - line.naturalTextWidth()) / 2;
                line.setPosition(QPointF(x, line.position().y()));
            }
            layout = own.get();
            if (paintLayouts)
                layout = paintLayouts->insert(key, std::move(own));
        }
        painter.save();
        painter.setPen(_format->style.color);
        painter.setFont(local().font);
        if (!_wrap)
            painter.setClipRect(rect.adjusted(0, -rect.height(), 0, rect.height()), Qt::IntersectClip);
        layout->draw(&painter, rect.topLeft());
        painter.restore();
    }

    bool splittable() const override { return _wrap; }

    qreal baseline(qreal) const override { return QFontMetricsF(local().font, measureDevice()).ascent(); }

    qreal minimumWidth() const override
    {
        if (!_wrap)
            return measure(unbounded).width();
        const QFontMetricsF metrics(local().font, measureDevice());
        qreal widest = 0;
        for (const auto& word :
             QStringView(_text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word.toString()));
        return widest;
    }

    // Between lines: the lines that fit into `height`, and the rest of the text.
    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        QTextLayout layout(_text, local().font, measureDevice());
        layOut(layout, width, _wrap, _format->lineSpacing, nullptr);
        const qreal spacing = _format->lineSpacing;
        int fit = 0;
        while (fit < layout.lineCount()) {
            if (layout.lineAt(fit).y() + spacing > height + 0.01)
                break;
            ++fit;
        }
        if (fit == layout.lineCount())
            return {std::make_shared<TextNode>(*this), nullptr};
        if (fit == 0)
            return {nullptr, nullptr};
        const int cut = layout.lineAt(fit).textStart();
        QString head = _text.left(cut);
        if (head.endsWith(QChar::LineSeparator))
            head.chop(1);
        return {std::make_shared<TextNode>(head, _format, _align, _wrap),
                std::make_shared<TextNode>(_text.mid(cut), _format, _align, _wrap)};
    }

private:
    // The format to measure and paint with on this thread.
    const TextFormat& local() const
    {
        if (_format->thread == std::this_thread::get_id() || !paintLayouts)
            return *_format;
        return paintLayouts->adopt(*_format);
    }

    QSizeF naturalSize() const
    {
        if (_natural.width() < 0)
            _natural = sharedSize(-1);
        return _natural;
    }

    // One line whose last glyph stays within its advance fits into its natural width exactly
    // (widths are on the layout's 1/64 grid, so rounding cannot cut it).
    bool flushEnd() const
    {
        if (_flushEnd < 0) {
            const QChar last = _text.isEmpty() ? QChar() : _text.back();
            _flushEnd = !_text.isEmpty() && !_text.contains(QChar::LineSeparator) && !last.isSpace() &&
                        !last.isSurrogate() && last.category() != QChar::Mark_NonSpacing &&
                        QFontMetricsF(local().font, measureDevice()).rightBearing(last) >= 0;
        }
        return _flushEnd;
    }

    // The size at `width` (negative: unbounded), laid out once per text, format and width on
    // this thread.
    QSizeF sharedSize(qreal width) const
    {
        SizeCache& cache = sizeCache();
        const SizeCache::Key key{_format->id, width < 0 ? -1 : width, _wrap, _text};
        if (const QSizeF* size = cache.find(key))
            return *size;
        QTextLayout layout(_text, local().font, measureDevice());
        QSizeF size;
        layOut(layout, width < 0 ? unbounded : width, _wrap, _format->lineSpacing, &size);
        return cache.insert(key, size);
    }

    QString _text;
    FormatPtr _format;
    Qt::Alignment _align;
    bool _wrap = true;
    mutable qint8 _flushEnd = -1; // unknown until asked
    mutable QSizeF _natural{-1, -1};
};

class GapNode final : public Node {
public:
    GapNode(qreal w, qreal h) : _w(w), _h(h) {}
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
    bool splittable() const override { return true; }
    // First asked: nothing here, all of it on the next page. Asked again on that fresh page, it
    // is taller than a page: split the child after all rather than cut it off.
    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        if (!_onFreshPage)
            return {nullptr, std::make_shared<KeepNode>(_child, _withNext, true)};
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

class FlexibleNode final : public Node {
public:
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

// ---- row and column -------------------------------------------------------------------

class RowNode final : public Node {
public:
    RowNode(std::vector<NodePtr> children, MainAlign main, CrossAlign cross)
        : _children(std::move(children)), _main(main), _cross(cross)
    {
        std::erase(_children, nullptr);
    }

    QSizeF measure(qreal availableWidth) const override
    {
        bool anyFlex = false;
        const auto widths = allocate(availableWidth, anyFlex);
        qreal height = 0, sum = 0;
        const qreal base = _cross == CrossAlign::Baseline ? baselineOf(widths) : 0;
        for (size_t i = 0; i < _children.size(); ++i) {
            qreal h = _children[i]->measure(widths[i]).height();
            if (_cross == CrossAlign::Baseline)
                h += base - _children[i]->baseline(widths[i]);
            height = std::max(height, h);
            sum += widths[i];
        }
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
            if (_children.size() > 1)
                spacing = free / qreal(_children.size() - 1);
            break;
        }
        for (size_t i = 0; i < _children.size(); ++i) {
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
            const auto* flexible = dynamic_cast<const FlexibleNode*>(_children[i].get());
            const NodePtr& inner = flexible ? flexible->child() : _children[i];
            NodePtr head = inner, tail;
            if (inner->measure(widths[i]).height() > height + 0.01) {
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
            widths[i] = std::min(_children[i]->measure(left).width(), left);
            used += widths[i];
        }
        anyFlex = false;
        if (totalFlex == 0)
            return widths;
        const qreal rest = std::max<qreal>(0, available - used);
        for (size_t i = 0; i < _children.size(); ++i) {
            const int f = _children[i]->flex();
            if (!f)
                continue;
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
        return {_cross == CrossAlign::Stretch ? availableWidth : std::min(w, availableWidth), h};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        std::vector<QSizeF> sizes;
        qreal natural = 0;
        int totalFlex = 0;
        for (const auto& c : _children) {
            sizes.push_back(c->measure(rect.width()));
            natural += sizes.back().height();
            totalFlex += c->flex();
        }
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
            const qreal h = _children[i]->measure(width).height();
            if (used + h > height + 0.01)
                break;
            first.push_back(_children[i]);
            used += h;
        }
        if (i == _children.size())
            return {column(_children, _cross, _main), nullptr};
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
        if (first.empty())
            return {nullptr, nullptr};
        return {column(std::move(first), _cross, _main), column(std::move(rest), _cross, _main)};
    }

private:
    std::vector<NodePtr> _children;
    CrossAlign _cross;
    MainAlign _main;
};

// ---- box, image, rule -----------------------------------------------------------------

QPainterPath roundedPath(const QRectF& r, const Radii& radii)
{
    const qreal cap = std::min(r.width(), r.height()) / 2;
    const qreal tl = std::clamp<qreal>(radii.topLeft, 0, cap), tr = std::clamp<qreal>(radii.topRight, 0, cap);
    const qreal br = std::clamp<qreal>(radii.bottomRight, 0, cap), bl = std::clamp<qreal>(radii.bottomLeft, 0, cap);
    QPainterPath p;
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
        const qreal outer = _s.width ? *_s.width : availableWidth;
        const QSizeF c = childSize(outer);
        const qreal chromeW = 2 * _s.borderWidth + _s.padding.left() + _s.padding.right();
        const qreal chromeH = 2 * _s.borderWidth + _s.padding.top() + _s.padding.bottom();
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
            const qreal half = _s.borderWidth / 2;
            const QRectF line = rect.adjusted(half, half, -half, -half);
            QPen pen(_s.borderColor, _s.borderWidth);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            if (_s.radii.isZero()) {
                painter.drawRect(line);
            } else {
                Radii r = _s.radii;
                for (qreal* v : {&r.topLeft, &r.topRight, &r.bottomRight, &r.bottomLeft})
                    *v = std::max<qreal>(0, *v - half);
                painter.drawPath(roundedPath(line, r));
            }
        }
        painter.restore();
        if (!_child)
            return;
        const qreal b = _s.borderWidth;
        const QRectF inner = rect.adjusted(b + _s.padding.left(), b + _s.padding.top(), -(b + _s.padding.right()),
                                           -(b + _s.padding.bottom()));
        const qreal h = _child->measure(std::max<qreal>(0, inner.width())).height();
        QRectF r(inner.left(), inner.top(), std::max<qreal>(0, inner.width()), h);
        if (_s.childAlign & Qt::AlignVCenter)
            r.moveTop(inner.top() + (inner.height() - h) / 2);
        else if (_s.childAlign & Qt::AlignBottom)
            r.moveTop(inner.bottom() - h);
        _child->paint(painter, r);
    }

    bool splittable() const override { return _child && !_s.height && _child->splittable(); }

    std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const override
    {
        const qreal outer = _s.width ? *_s.width : width;
        const qreal inner = std::max<qreal>(0, outer - 2 * _s.borderWidth - _s.padding.left() - _s.padding.right());
        const qreal chromeH = 2 * _s.borderWidth + _s.padding.top() + _s.padding.bottom();
        auto [head, tail] = _child->split(inner, height - chromeH);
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
        if (_img && _img->isNull())
            _img.reset();
    }

    QSizeF measure(qreal availableWidth) const override
    {
        if (!_img)
            return {0, _h};
        return {std::min(availableWidth, _img->width() * _h / std::max(1, _img->height())), _h};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        if (!_img || rect.isEmpty())
            return;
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
        return {_len ? std::min(*_len, availableWidth) : availableWidth, _band};
    }
    void paint(QPainter& painter, const QRectF& rect) const override
    {
        const qreal len = _len ? std::min(*_len, rect.width()) : rect.width();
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

// ---- table ----------------------------------------------------------------------------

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

// ---- builders -------------------------------------------------------------------------

NodePtr text(const QString& content, const TextStyle& style, Qt::Alignment align)
{
    return std::make_shared<TextNode>(content, textFormat(style), align);
}
NodePtr textLine(const QString& content, const TextStyle& style, Qt::Alignment align)
{
    return std::make_shared<TextNode>(content, textFormat(style), align, false);
}
NodePtr gap(qreal width, qreal height)
{
    return std::make_shared<GapNode>(width, height);
}
NodePtr flexSpace(int flex)
{
    return flexible(gap(0, 0), flex);
}
NodePtr flexible(NodePtr child, int flex, FlexFit fit)
{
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
NodePtr box(NodePtr child, const BoxStyle& style)
{
    return std::make_shared<BoxNode>(std::move(child), style);
}
NodePtr padded(NodePtr child, const QMarginsF& padding)
{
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
NodePtr pageBreak()
{
    return std::make_shared<PageBreakNode>();
}
NodePtr keep(NodePtr child, bool withNext)
{
    return std::make_shared<KeepNode>(std::move(child), withNext);
}
NodePtr table(TableSpec spec)
{
    return std::make_shared<TableNode>(std::move(spec));
}

} // namespace pdf
