#pragma once

// A small flow-layout engine over QPainter, in PDF points.
//
// A document is a tree of immutable nodes. Each node answers two questions:
//   measure(availableWidth) -> the size it wants when given at most that width;
//   paint(painter, rect)     -> draw itself into the rectangle its parent gave it.
// Parents decide the rectangles; no document draws with coordinates of its own. The paginator
// (pdf_document.h) splits the top-level column, and any table in it, across pages.

#include "pdf/layout/pdf_fonts.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace pdf {

class Node;
using NodePtr = std::shared_ptr<const Node>;

class Node {
public:
    virtual ~Node() = default;
    // The size wanted within `availableWidth`; the width never exceeds it.
    virtual QSizeF measure(qreal availableWidth) const = 0;
    virtual void paint(QPainter& painter, const QRectF& rect) const = 0;

    // Flexible nodes share the space left over along their parent's main axis.
    virtual int flex() const { return 0; }
    // Splitting across pages: the part that fits into `height`, and the rest. The rest is null
    // when everything fits; both are null when nothing fits (a table then hands back a rest
    // that will take at least one row on a fresh page). Texts split between lines, columns
    // between children, boxes (without a fixed height) around a split child, tables between
    // rows with their header rows repeated.
    virtual bool splittable() const { return false; }
    virtual std::pair<NodePtr, NodePtr> split(qreal width, qreal height) const;
    // A forced page break in the top-level column.
    virtual bool isPageBreak() const { return false; }
    // Empty space: a gap that does not fit at the end of a page is dropped, not carried over.
    virtual bool isSpace() const { return false; }
    // Goes to the next page together with the child after it when that one moves on.
    virtual bool keepWithNext() const { return false; }
    // Distance from the top to the first line's baseline at `width` (its bottom when it has none).
    virtual qreal baseline(qreal width) const { return measure(width).height(); }
    // The narrowest width it can take without breaking a word (table columns).
    virtual qreal minimumWidth() const { return measure(0).width(); }
};

enum class MainAlign { Start, Center, End, SpaceBetween };
// Baseline (rows only): the first lines of texts in different faces and sizes share one
// baseline; other children sit with their bottom on it.
enum class CrossAlign { Start, Center, End, Stretch, Baseline };
enum class FlexFit { Tight, Loose };

// ---- builders -------------------------------------------------------------------------

// Text in one face and size, wrapped at word boundaries (or anywhere in a too-long word) to
// the width it gets. "\n" breaks the line. `align` places each line: AlignLeft,
// AlignHCenter or AlignRight. An empty text is one empty line high.
NodePtr text(const QString& content, const TextStyle& style, Qt::Alignment align = Qt::AlignLeft);

// One line that never wraps: what does not fit into the width it gets is cut off at its edge
// (fill-in lines of underscores on forms).
NodePtr textLine(const QString& content, const TextStyle& style, Qt::Alignment align = Qt::AlignLeft);

// A fixed gap: `width` wide and `height` high (either may be 0).
NodePtr gap(qreal width, qreal height);
inline NodePtr hgap(qreal width)
{
    return gap(width, 0);
}
inline NodePtr vgap(qreal height)
{
    return gap(0, height);
}

// Flexible space: takes a share (by `flex`) of what is left along the parent's main axis.
NodePtr flexSpace(int flex = 1);
// A child that takes a share of the space left along the parent's main axis: all of its
// share (Tight), or at most its share (Loose: a text that is shorter keeps its width).
NodePtr flexible(NodePtr child, int flex = 1, FlexFit fit = FlexFit::Tight);

// Children side by side. A row takes the whole width when it aligns other than Start or holds
// flexible children; otherwise it is as wide as its children.
NodePtr row(std::vector<NodePtr> children, MainAlign main = MainAlign::Start, CrossAlign cross = CrossAlign::Start);
// Children one under the other; as wide as the widest (Stretch: the whole width). Given more
// height than it needs, flexible children share the rest; without them `main` places them.
NodePtr column(std::vector<NodePtr> children, CrossAlign cross = CrossAlign::Start, MainAlign main = MainAlign::Start);

struct Radii {
    qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    static Radii all(qreal r) { return {r, r, r, r}; }
    static Radii bottom(qreal r) { return {0, 0, r, r}; }
    static Radii top(qreal r) { return {r, r, 0, 0}; }
    bool isZero() const { return topLeft == 0 && topRight == 0 && bottomRight == 0 && bottomLeft == 0; }
};

struct BoxStyle {
    qreal borderWidth = 0; // drawn inside the box
    QColor borderColor = Qt::black;
    Radii radii;
    QColor fill;                // invalid: no fill
    QMarginsF padding;          // inside the border
    std::optional<qreal> width; // fixed outer width
    // Outer height, taller when the content needs it: content is never drawn outside its box.
    // A box with a height stays whole on one page.
    std::optional<qreal> height;
    bool expand = false; // take the whole available width
    // Where the child sits vertically: AlignTop, AlignVCenter or AlignBottom. The child
    // always gets the whole inner width.
    Qt::Alignment childAlign = Qt::AlignTop;
};
// A box around one child (which may be null: an empty box).
NodePtr box(NodePtr child, const BoxStyle& style);
// Padding only.
NodePtr padded(NodePtr child, const QMarginsF& padding);

// An image scaled to fit `height` (and the width it gets), aspect ratio kept, centred in
// whatever rectangle it is painted into. Without an image: an empty space of that height.
NodePtr image(const std::optional<QImage>& img, qreal height);

// A horizontal line `thickness` thick across the middle of a band `bandHeight` high,
// `length` long (nullopt: the whole width it gets).
NodePtr rule(std::optional<qreal> length, qreal thickness, qreal bandHeight, const QColor& color = Qt::black);

// A forced page break, honoured in a section's body.
NodePtr pageBreak();

// A child of a section's body that is never split across pages: it moves whole to the next
// page (only a child taller than a whole page is still split). `withNext`: it also moves on
// when the child after it does, so that one never stands alone at the top of a page.
NodePtr keep(NodePtr child, bool withNext = false);

// ---- tables ---------------------------------------------------------------------------

struct TableColumn {
    enum class Kind { Content, Flex, Fixed };
    Kind kind = Kind::Content;
    qreal value = 1; // flex factor or fixed width
    static TableColumn content() { return {Kind::Content, 1}; }
    static TableColumn flex(qreal factor = 1) { return {Kind::Flex, factor}; }
    static TableColumn fixed(qreal width) { return {Kind::Fixed, width}; }
};

struct TableRow {
    std::vector<NodePtr> cells;    // one per column; null for an empty cell
    QMarginsF padding{5, 5, 5, 5}; // around each cell's content
    QColor fill;                   // invalid: none
    qreal lineAbove = 0;           // a rule across the table above / below this row
    qreal lineBelow = 0;
};

struct TableSpec {
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    int headerRows = 0;  // repeated at the top of every page the table runs onto
    qreal gridWidth = 0; // outer and inner lines around every cell (0: none)
    QColor lineColor = Qt::black;
    CrossAlign cellAlign = CrossAlign::Start; // vertical place of a cell's content
    // Without flexible columns: widen the content columns in proportion so the table spans
    // the whole width.
    bool fillWidth = false;
};

NodePtr table(TableSpec spec);

// While one lives on a thread, the texts painted on that thread keep their laid-out lines, and
// a text painted again in the same style and width (a date, a name or an amount in a long
// table) is drawn from them instead of being laid out anew. Bounded; they go with it.
class TextPaintCache {
public:
    TextPaintCache();
    ~TextPaintCache();
    TextPaintCache(const TextPaintCache&) = delete;
    TextPaintCache& operator=(const TextPaintCache&) = delete;
    struct Layouts;

private:
    std::unique_ptr<Layouts> _layouts;
    Layouts* _outer;
};

} // namespace pdf
