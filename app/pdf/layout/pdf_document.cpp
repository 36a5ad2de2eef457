#include "pdf/layout/pdf_document.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <deque>

namespace pdf {

namespace {

QPageLayout a4(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

struct LaidOutPage {
    const Section* section = nullptr;
    std::vector<NodePtr> body;
};

qreal heightOf(const PageBuilder& builder, const PageContext& context, qreal width)
{
    if (!builder)
        return 0;
    NodePtr n = builder(context);
    return n ? n->measure(width).height() : 0;
}

// Splits one section's body into pages. Header and footer heights are taken from page 1 of 1:
// they hold the same lines on every page.
void paginate(const Section& section, std::vector<LaidOutPage>& pages)
{
    const QSizeF page = Document::pageSize(section.orientation);
    const QMarginsF& m = section.margins;
    const qreal width = page.width() - m.left() - m.right();
    const qreal bodyHeight = page.height() - m.top() - m.bottom() - heightOf(section.header, {}, width)
                             - heightOf(section.footer, {}, width);
    constexpr qreal tolerance = 0.01;

    std::deque<NodePtr> queue;
    for (const auto& n : section.body)
        if (n)
            queue.push_back(n);

    LaidOutPage current{&section, {}};
    qreal used = 0;
    auto finish = [&] {
        pages.push_back(std::move(current));
        current = LaidOutPage{&section, {}};
        used = 0;
    };
    while (!queue.empty()) {
        NodePtr n = queue.front();
        queue.pop_front();
        if (n->isPageBreak()) {
            if (!current.body.empty())
                finish();
            continue;
        }
        const qreal h = n->measure(width).height();
        if (used + h <= bodyHeight + tolerance) {
            current.body.push_back(n);
            used += h;
            continue;
        }
        if (n->splittable()) {
            auto [first, rest] = n->split(width, bodyHeight - used);
            if (first) {
                current.body.push_back(first);
                finish();
                if (rest)
                    queue.push_front(rest);
                continue;
            }
            if (rest && rest != n) {
                // Nothing fits here: the rest starts the next page (and is told to take at
                // least one piece there, so a piece taller than a page cannot stall us).
                if (!current.body.empty())
                    finish();
                queue.push_front(rest);
                continue;
            }
        }
        if (current.body.empty()) {
            // Taller than a whole page and not splittable: it gets a page of its own, cut off.
            current.body.push_back(n);
            finish();
            continue;
        }
        finish();
        queue.push_front(n);
    }
    if (!current.body.empty() || pages.empty() || pages.back().section != &section)
        pages.push_back(std::move(current));
}

void paintPage(QPainter& painter, const LaidOutPage& page, const PageContext& context)
{
    const Section& s = *page.section;
    const QSizeF size = Document::pageSize(s.orientation);
    const QRectF content(s.margins.left(), s.margins.top(), size.width() - s.margins.left() - s.margins.right(),
                         size.height() - s.margins.top() - s.margins.bottom());
    const qreal width = content.width();

    qreal top = content.top();
    if (s.header) {
        if (NodePtr header = s.header(context)) {
            const qreal h = header->measure(width).height();
            header->paint(painter, QRectF(content.left(), top, width, h));
            top += h;
        }
    }
    qreal bottom = content.bottom();
    if (s.footer) {
        if (NodePtr footer = s.footer(context)) {
            const qreal h = footer->measure(width).height();
            bottom -= h;
            footer->paint(painter, QRectF(content.left(), bottom, width, h));
        }
    }
    // The footer height used for pagination is that of page 1 of 1; keep the body above it
    // even if this page's footer came out taller.
    const qreal available = bottom - top;

    std::vector<qreal> heights;
    qreal natural = 0;
    int totalFlex = 0;
    for (const auto& n : page.body) {
        heights.push_back(n->measure(width).height());
        natural += heights.back();
        totalFlex += n->flex();
    }
    const qreal extra = std::max<qreal>(0, available - natural);
    qreal y = top;
    for (size_t i = 0; i < page.body.size(); ++i) {
        qreal h = heights[i];
        if (totalFlex > 0 && page.body[i]->flex() > 0)
            h += extra * page.body[i]->flex() / totalFlex;
        const qreal w = page.body[i]->measure(width).width();
        page.body[i]->paint(painter, QRectF(content.left(), y, w, h));
        y += h;
    }
}

} // namespace

QSizeF Document::pageSize(QPageLayout::Orientation orientation)
{
    return a4(orientation).fullRectPoints().size();
}

QByteArray Document::render() const
{
    std::vector<LaidOutPage> pages;
    for (const auto& s : _sections)
        paginate(s, pages);
    if (pages.empty())
        throw PdfError(QStringLiteral("The document has no pages."));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        if (!_title.isEmpty())
            writer.setTitle(_title);
        writer.setPageLayout(a4(pages.front().section->orientation));
        QPainter painter;
        if (!painter.begin(&writer))
            throw PdfError(QStringLiteral("The PDF writer could not start painting."));
        const int count = int(pages.size());
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                writer.setPageLayout(a4(pages[i].section->orientation));
                if (!writer.newPage())
                    throw PdfError(QStringLiteral("The PDF writer could not start a new page."));
            }
            paintPage(painter, pages[i], PageContext{i + 1, count});
        }
        if (!painter.end())
            throw PdfError(QStringLiteral("The PDF writer could not finish the document."));
        _lastPageCount = count;
    }
    if (buffer.data().isEmpty())
        throw PdfError(QStringLiteral("The PDF writer produced no bytes."));
    return buffer.data();
}

} // namespace pdf
