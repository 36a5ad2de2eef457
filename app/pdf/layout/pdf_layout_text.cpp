#include "pdf/layout/pdf_layout_p.h"

#include <QFontMetricsF>
#include <QHashFunctions>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pdf {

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

} // namespace

NodePtr text(const QString& content, const TextStyle& style, Qt::Alignment align)
{
    return std::make_shared<TextNode>(content, textFormat(style), align);
}
NodePtr textLine(const QString& content, const TextStyle& style, Qt::Alignment align)
{
    return std::make_shared<TextNode>(content, textFormat(style), align, false);
}

} // namespace pdf
