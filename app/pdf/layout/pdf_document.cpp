#include "pdf/layout/pdf_document.h"

#include "pdf/layout/pdf_joiner.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pdf {

namespace {

QPageLayout a4(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

struct LaidOutPage {
    const Section* section = nullptr;
    std::vector<NodePtr> body;
    qreal scale = 1; // the body is laid out 1/scale larger and painted scaled down
};

qreal heightOf(const PageBuilder& builder, const PageContext& context, qreal width)
{
    if (!builder)
        return 0;
    NodePtr n = builder(context);
    return n ? n->measure(width).height() : 0;
}

qreal naturalHeight(const std::vector<NodePtr>& nodes, qreal width)
{
    qreal h = 0;
    for (const auto& n : nodes)
        h += n->measure(width).height();
    return h;
}

// The scale at which the body's first run (up to the first page break) fits on one page, when
// that needs no more than the section's maxShrink; 1 otherwise.
qreal firstRunScale(const Section& section, qreal width, qreal bodyHeight)
{
    if (section.maxShrink <= 0)
        return 1;
    std::vector<NodePtr> run;
    for (const auto& n : section.body) {
        if (n && n->isPageBreak())
            break;
        if (n)
            run.push_back(n);
    }
    const qreal natural = naturalHeight(run, width);
    if (natural <= bodyHeight)
        return 1;
    const qreal scale = bodyHeight / natural;
    if (scale < 1 - section.maxShrink)
        return 1;
    // Laid out wider, texts wrap no more than before: it fits at this scale.
    return naturalHeight(run, width / scale) * scale <= bodyHeight + 0.01 ? scale : 1;
}

// Splits one section's body into pages. Header and footer heights are taken from page 1 of 1:
// they hold the same lines on every page.
void paginate(const Section& section, std::vector<LaidOutPage>& pages)
{
    const QSizeF page = Document::pageSize(section.orientation);
    const QMarginsF& m = section.margins;
    const qreal fullWidth = page.width() - m.left() - m.right();
    const qreal fullHeight = page.height() - m.top() - m.bottom() - heightOf(section.header, {}, fullWidth) -
                             heightOf(section.footer, {}, fullWidth);
    constexpr qreal tolerance = 0.01;

    qreal scale = firstRunScale(section, fullWidth, fullHeight);
    qreal width = fullWidth / scale;
    qreal bodyHeight = fullHeight / scale;

    std::deque<NodePtr> queue;
    for (const auto& n : section.body)
        if (n)
            queue.push_back(n);

    LaidOutPage current{&section, {}, scale};
    qreal used = 0;
    auto finish = [&] {
        pages.push_back(std::move(current));
        current = LaidOutPage{&section, {}, scale};
        used = 0;
    };
    // `next` starts the next page; the children kept with it go along (never all of a page).
    auto moveOn = [&](NodePtr next) {
        queue.push_front(std::move(next));
        while (current.body.size() > 1 && current.body.back()->keepWithNext()) {
            queue.push_front(current.body.back());
            current.body.pop_back();
        }
        if (!current.body.empty())
            finish();
    };
    while (!queue.empty()) {
        NodePtr n = queue.front();
        queue.pop_front();
        if (n->isPageBreak()) {
            if (!current.body.empty())
                finish();
            // Only the first run is ever scaled.
            scale = 1;
            width = fullWidth;
            bodyHeight = fullHeight;
            current.scale = 1;
            continue;
        }
        const qreal h = n->measure(width).height();
        if (used + h <= bodyHeight + tolerance) {
            current.body.push_back(n);
            used += h;
            continue;
        }
        if (n->isSpace()) {
            // Space that does not fit ends the page; it is not carried over to the next.
            finish();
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
                moveOn(rest);
                continue;
            }
        }
        if (current.body.empty()) {
            // Taller than a whole page and not splittable: it gets a page of its own, cut off.
            current.body.push_back(n);
            finish();
            continue;
        }
        moveOn(n);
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

    // A scaled page is laid out in its own larger units from the body's top left corner.
    painter.save();
    painter.translate(content.left(), top);
    painter.scale(page.scale, page.scale);
    const qreal bodyWidth = width / page.scale;
    std::vector<qreal> heights;
    qreal natural = 0;
    int totalFlex = 0;
    for (const auto& n : page.body) {
        heights.push_back(n->measure(bodyWidth).height());
        natural += heights.back();
        totalFlex += n->flex();
    }
    const qreal extra = std::max<qreal>(0, available / page.scale - natural);
    qreal y = 0;
    for (size_t i = 0; i < page.body.size(); ++i) {
        qreal h = heights[i];
        if (totalFlex > 0 && page.body[i]->flex() > 0)
            h += extra * page.body[i]->flex() / totalFlex;
        const qreal w = page.body[i]->measure(bodyWidth).width();
        page.body[i]->paint(painter, QRectF(0, y, w, h));
        y += h;
    }
    painter.restore();
}

} // namespace

QSizeF Document::pageSize(QPageLayout::Orientation orientation)
{
    return a4(orientation).fullRectPoints().size();
}

QByteArray Document::render() const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    render(buffer);
    return buffer.data();
}

namespace {

// Qt's PDF engine takes two 16 MB buffers for every page it compresses. Left to its defaults,
// glibc maps such buffers from the kernel and returns them page after page, which costs a
// long report about a quarter of its time; kept in the heap (up to 64 MB of free space at its
// top) they are reused.
void keepLargeBuffersInTheHeap()
{
#if defined(__GLIBC__)
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    Q_UNUSED(kept);
#endif
}

// Paints pages [begin, end) of the document into one PDF.
void paintPages(QIODevice& device, const std::vector<LaidOutPage>& pages, int begin, int end, const QString& title)
{
    QPdfWriter writer(&device);
    writer.setResolution(72);
    if (!title.isEmpty())
        writer.setTitle(title);
    writer.setPageLayout(a4(pages[size_t(begin)].section->orientation));
    const TextPaintCache layouts;
    QPainter painter;
    if (!painter.begin(&writer))
        throw PdfError(QStringLiteral("The PDF writer could not start painting."));
    const int count = int(pages.size());
    for (int i = begin; i < end; ++i) {
        if (i > begin) {
            writer.setPageLayout(a4(pages[size_t(i)].section->orientation));
            if (!writer.newPage())
                throw PdfError(QStringLiteral("The PDF writer could not start a new page."));
        }
        paintPage(painter, pages[size_t(i)], PageContext{i + 1, count});
    }
    if (!painter.end())
        throw PdfError(QStringLiteral("The PDF writer could not finish the document."));
}

// Qt's PDF engine takes most of a long document's time, on one core: such a document is
// painted in parts on two threads, each taking the next part when it is done (a thread may
// run slower while the other is busy), and the parts are joined.
constexpr int pagesWorthTwoThreads = 64;
constexpr int partsOfALongDocument = 8;

// False when the parts cannot be joined; nothing is written then.
bool paintInParts(QIODevice& device, const std::vector<LaidOutPage>& pages, const QString& title)
{
    const int count = int(pages.size());
    std::vector<QByteArray> parts(partsOfALongDocument);
    std::vector<std::exception_ptr> failures(partsOfALongDocument);
    std::atomic<int> nextPart{0};
    auto paintParts = [&] {
        for (int p = nextPart++; p < partsOfALongDocument; p = nextPart++) {
            try {
                QBuffer buffer(&parts[size_t(p)]);
                buffer.open(QIODevice::WriteOnly);
                paintPages(buffer, pages, count * p / partsOfALongDocument, count * (p + 1) / partsOfALongDocument,
                           title);
            } catch (...) {
                failures[size_t(p)] = std::current_exception();
            }
        }
    };
    std::unique_ptr<QThread> worker(QThread::create(paintParts));
    worker->start();
    paintParts();
    worker->wait();
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    const qint64 start = device.pos();
    try {
        PdfJoiner::join(parts, device);
    } catch (const PdfError&) {
        if (device.pos() != start)
            throw; // the device refused bytes
        return false;
    }
    return true;
}

} // namespace

void Document::render(QIODevice& device) const
{
    keepLargeBuffersInTheHeap();
    std::vector<LaidOutPage> pages;
    for (const auto& s : _sections)
        paginate(s, pages);
    if (pages.empty())
        throw PdfError(QStringLiteral("The document has no pages."));

    const qint64 start = device.pos();
    const int count = int(pages.size());
    const bool inParts = !_oneThread && count >= pagesWorthTwoThreads && QThread::idealThreadCount() >= 2 &&
                         paintInParts(device, pages, _title);
    if (!inParts)
        paintPages(device, pages, 0, count, _title);
    _lastPageCount = count;
    if (device.pos() == start)
        throw PdfError(QStringLiteral("The PDF writer produced no bytes."));
}

} // namespace pdf
