/*
 * Builds the bar that sits across the top of a screen and paints the application's line icons in
 * code. KVTitleBar lays out one row: a leading box, a centred title label and a trailing box, with
 * the two boxes given equal stretch and equal minimum width so that the title stays in the middle
 * while each side's buttons fit in its share. addBackButton fills the leading box and also
 * installs the keyboard shortcuts that press it, and addAction appends to the trailing box.
 * KVIcons::icon draws one glyph per Kind on a transparent pixmap at twice the requested size, with
 * every coordinate given as a fraction of that size.
 */
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShortcut>
#include <QToolButton>

KVTitleBar::KVTitleBar(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("title_bar"));
    // The dynamic "role" property is something a style sheet selector such as [role="titleBar"]
    // can match, and WA_StyledBackground makes a plain QWidget paint the background that such a
    // rule sets.
    setProperty("role", "titleBar");
    setAttribute(Qt::WA_StyledBackground);
    // The height is fixed at 56 px, whatever the title or the buttons ask for.
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    // The side layouts are created without a parent and then installed with setLayout, which gives
    // their boxes ownership of them.
    _leading = new QHBoxLayout;
    _trailing = new QHBoxLayout;
    auto* leadingBox = new QWidget(this);
    leadingBox->setLayout(_leading);
    auto* trailingBox = new QWidget(this);
    trailingBox->setLayout(_trailing);
    _leading->setContentsMargins(0, 0, 0, 0);
    _trailing->setContentsMargins(0, 0, 0, 0);
    // Equal minimum widths here and equal stretch below keep both sides the same width when they
    // are empty or small, which is what keeps the title centred.
    leadingBox->setMinimumWidth(48);
    trailingBox->setMinimumWidth(48);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("title_bar_text"));
    _title->setProperty("role", "titleBarText");
    _title->setAlignment(Qt::AlignCenter);
    // Stretch factors 1, 0, 1: the title gets only its size hint, and the two boxes split the
    // remaining width between them.
    row->addWidget(leadingBox, 1, Qt::AlignLeft);
    row->addWidget(_title, 0, Qt::AlignCenter);
    row->addWidget(trailingBox, 1, Qt::AlignRight);
}

// Buttons are appended in call order, so the first action added ends up leftmost within the
// trailing box. The bar owns the button, and the returned pointer is for the caller to connect
// clicked().
QToolButton* KVTitleBar::addAction(const QString& identifier, const QIcon& icon, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(identifier);
    button->setProperty("role", "titleBarButton");
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip); // an icon button is named by its tooltip
    button->setCursor(Qt::PointingHandCursor);
    _trailing->addWidget(button);
    return button;
}

QToolButton* KVTitleBar::addBackButton()
{
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("back_button"));
    button->setProperty("role", "titleBarButton");
    // The back icon is drawn by KVIcons at its default size of 24, in white.
    button->setIcon(KVIcons::icon(KVIcons::Kind::back, Qt::white));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tr("Back"));
    button->setAccessibleName(button->toolTip());
    _leading->addWidget(button);
    // Escape and Alt+Left press it. Only the page on show has a visible title bar, so only its
    // shortcuts are live; a dialog or the spinner route above it takes the keys instead.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        // Each QShortcut is parented to the bar, so with its default window context it fires
        // whenever the bar's window is active, including for pages that are not currently on show.
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, button, [button] {
            // This check is what confines the keys to the visible page and lets a screen block
            // going back by disabling the button; click() then emits clicked() as a mouse press
            // would.
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
    }
    return button;
}

namespace KVIcons {

// For example, the default size 24 gives a 48×48 pixmap at ratio 2 (24×24 logical), a pen width of
// 24/12 = 2 logical px, and a point at s * 0.5 lands at 12 logical, or 24 physical, pixels.
QIcon icon(Kind kind, const QColor& colour, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // The fill is needed because a new QPixmap's contents are undefined; everything not drawn must
    // stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(colour, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Outline kinds stroke with no fill; the filled kinds below switch to a brush in the colour
    // and drop the pen, so their edges are not thickened by the stroke.
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case Kind::refresh: {
        const QRectF r(s * 0.2, s * 0.2, s * 0.6, s * 0.6);
        // drawArc angles are in sixteenths of a degree: the arc starts at 60° and runs 300°
        // counter-clockwise back to 0°, leaving a gap at the upper right where the arrow head is
        // drawn.
        p.drawArc(r, 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(s * 0.62, s * 0.12);
        head.lineTo(s * 0.68, s * 0.28);
        head.lineTo(s * 0.52, s * 0.32);
        p.drawPath(head);
        break;
    }
    case Kind::back:
        // The shaft and both barbs start at the tip at x = 0.2, so the arrow points left.
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.25));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.75));
        break;
    case Kind::dashboard:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        // Four tiles in two columns, with tall and short tiles swapped between the columns.
        p.drawRect(QRectF(s * 0.15, s * 0.15, s * 0.3, s * 0.4));
        p.drawRect(QRectF(s * 0.55, s * 0.15, s * 0.3, s * 0.2));
        p.drawRect(QRectF(s * 0.15, s * 0.65, s * 0.3, s * 0.2));
        p.drawRect(QRectF(s * 0.55, s * 0.45, s * 0.3, s * 0.4));
        break;
    case Kind::people:
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(s * 0.35, s * 0.35), s * 0.12, s * 0.12);
        p.drawEllipse(QPointF(s * 0.65, s * 0.35), s * 0.12, s * 0.12);
        // A chord from 0° spanning 180° is the upper half of the ellipse, which forms each
        // figure's shoulders below its head.
        p.drawChord(QRectF(s * 0.12, s * 0.52, s * 0.46, s * 0.5), 0, 180 * 16);
        p.drawChord(QRectF(s * 0.42, s * 0.52, s * 0.46, s * 0.5), 0, 180 * 16);
        break;
    case Kind::folder: {
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        QPainterPath path;
        path.moveTo(s * 0.12, s * 0.25);
        path.lineTo(s * 0.4, s * 0.25);
        path.lineTo(s * 0.48, s * 0.33);
        path.lineTo(s * 0.88, s * 0.33);
        path.lineTo(s * 0.88, s * 0.78);
        path.lineTo(s * 0.12, s * 0.78);
        // closeSubpath joins the last corner back to the start so that the fill covers the whole
        // folder shape.
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Kind::download:
        p.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.62));
        p.drawLine(QPointF(s * 0.3, s * 0.44), QPointF(s * 0.5, s * 0.64));
        p.drawLine(QPointF(s * 0.7, s * 0.44), QPointF(s * 0.5, s * 0.64));
        p.drawLine(QPointF(s * 0.2, s * 0.82), QPointF(s * 0.8, s * 0.82));
        break;
    case Kind::password:
        for (int i = 0; i < 3; ++i)
            p.drawText(QRectF(s * (0.1 + i * 0.27), s * 0.25, s * 0.27, s * 0.5), Qt::AlignCenter, QStringLiteral("*"));
        p.drawLine(QPointF(s * 0.12, s * 0.78), QPointF(s * 0.88, s * 0.78));
        break;
    case Kind::badge:
        p.drawRoundedRect(QRectF(s * 0.15, s * 0.25, s * 0.7, s * 0.55), s * 0.08, s * 0.08);
        p.drawEllipse(QPointF(s * 0.35, s * 0.48), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.52, s * 0.45), QPointF(s * 0.75, s * 0.45));
        p.drawLine(QPointF(s * 0.52, s * 0.6), QPointF(s * 0.7, s * 0.6));
        break;
    case Kind::info:
        // An "i" in a circle.
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.36, s * 0.36);
        p.drawLine(QPointF(s * 0.5, s * 0.46), QPointF(s * 0.5, s * 0.7));
        // With the round-capped pen this point is drawn as a dot about s/12 wide, which forms the
        // dot of the "i".
        p.drawPoint(QPointF(s * 0.5, s * 0.32));
        break;
    case Kind::eyeOpen:
    case Kind::eyeCrossed: {
        QPainterPath eye;
        eye.moveTo(s * 0.1, s * 0.5);
        // Two quadratic curves, one bulging up and one down, meet at both corners to form the
        // outline of the eye.
        eye.quadTo(s * 0.5, s * 0.1, s * 0.9, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.9, s * 0.1, s * 0.5);
        p.drawPath(eye);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.12, s * 0.12);
        // The crossed eye shares the open eye's drawing and adds one diagonal stroke.
        if (kind == Kind::eyeCrossed)
            p.drawLine(QPointF(s * 0.18, s * 0.18), QPointF(s * 0.82, s * 0.82));
        break;
    }
    case Kind::logout:
        p.drawLine(QPointF(s * 0.45, s * 0.5), QPointF(s * 0.88, s * 0.5));
        p.drawLine(QPointF(s * 0.72, s * 0.35), QPointF(s * 0.88, s * 0.5));
        p.drawLine(QPointF(s * 0.72, s * 0.65), QPointF(s * 0.88, s * 0.5));
        // An arrow pointing right, leaving an open bracket on the left.
        p.drawPolyline(QPolygonF({QPointF(s * 0.55, s * 0.2), QPointF(s * 0.15, s * 0.2), QPointF(s * 0.15, s * 0.8),
                                  QPointF(s * 0.55, s * 0.8)}));
        break;
    case Kind::envelope:
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.25, s * 0.76, s * 0.5), s * 0.05, s * 0.05);
        // The V of the flap starts just inside the body's corners and meets at the middle.
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.14, s * 0.28), QPointF(s * 0.5, s * 0.55), QPointF(s * 0.86, s * 0.28)}));
        break;
    case Kind::telephone: {
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        QPainterPath handset;
        handset.moveTo(s * 0.2, s * 0.18);
        handset.lineTo(s * 0.36, s * 0.14);
        handset.lineTo(s * 0.44, s * 0.34);
        handset.lineTo(s * 0.34, s * 0.42);
        handset.quadTo(s * 0.44, s * 0.58, s * 0.58, s * 0.66);
        handset.lineTo(s * 0.66, s * 0.56);
        handset.lineTo(s * 0.86, s * 0.64);
        handset.lineTo(s * 0.82, s * 0.8);
        // The closing curve runs from the lower right back to the starting corner, bowing toward
        // the lower left.
        handset.quadTo(s * 0.2, s * 0.8, s * 0.2, s * 0.18);
        p.drawPath(handset);
        break;
    }
    case Kind::locationPin: {
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        QPainterPath pin;
        pin.moveTo(s * 0.5, s * 0.9);
        pin.cubicTo(s * 0.3, s * 0.62, s * 0.2, s * 0.5, s * 0.2, s * 0.38);
        // The negative sweep runs clockwise from 180° over the top of the circle to 0°, from the
        // left side of the pin to the right.
        pin.arcTo(QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.6), 180, -180);
        pin.cubicTo(s * 0.8, s * 0.5, s * 0.7, s * 0.62, s * 0.5, s * 0.9);
        pin.addEllipse(QPointF(s * 0.5, s * 0.38), s * 0.1, s * 0.1);
        // Under the odd-even rule the inner circle, lying inside the outline, is left unfilled as
        // a hole in the head of the pin.
        pin.setFillRule(Qt::OddEvenFill);
        p.drawPath(pin);
        break;
    }
    case Kind::numberSign:
        p.drawLine(QPointF(s * 0.4, s * 0.15), QPointF(s * 0.32, s * 0.85));
        p.drawLine(QPointF(s * 0.68, s * 0.15), QPointF(s * 0.6, s * 0.85));
        p.drawLine(QPointF(s * 0.18, s * 0.38), QPointF(s * 0.85, s * 0.38));
        p.drawLine(QPointF(s * 0.15, s * 0.62), QPointF(s * 0.82, s * 0.62));
        break;
    case Kind::photoLibrary:
        // A front frame, the L-shaped edge of a second frame behind it and a zigzag line inside
        // the front frame.
        p.drawRoundedRect(QRectF(s * 0.28, s * 0.12, s * 0.6, s * 0.6), s * 0.05, s * 0.05);
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.12, s * 0.3), QPointF(s * 0.12, s * 0.88), QPointF(s * 0.7, s * 0.88)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.34, s * 0.62), QPointF(s * 0.48, s * 0.44), QPointF(s * 0.6, s * 0.56),
                                  QPointF(s * 0.68, s * 0.48), QPointF(s * 0.82, s * 0.62)}));
        break;
    case Kind::trash:
        p.drawLine(QPointF(s * 0.18, s * 0.26), QPointF(s * 0.82, s * 0.26));
        // The lid's handle, then the body of the can, which narrows slightly toward the bottom.
        p.drawPolyline(QPolygonF({QPointF(s * 0.4, s * 0.26), QPointF(s * 0.42, s * 0.14), QPointF(s * 0.58, s * 0.14),
                                  QPointF(s * 0.6, s * 0.26)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.26, s * 0.26), QPointF(s * 0.3, s * 0.86), QPointF(s * 0.7, s * 0.86),
                                  QPointF(s * 0.74, s * 0.26)}));
        p.drawLine(QPointF(s * 0.43, s * 0.4), QPointF(s * 0.44, s * 0.74));
        p.drawLine(QPointF(s * 0.57, s * 0.4), QPointF(s * 0.56, s * 0.74));
        break;
    case Kind::edit:
        // A pencil, drawn slanting up to the right.
        p.drawPolygon(QPolygonF({QPointF(s * 0.2, s * 0.8), QPointF(s * 0.24, s * 0.62), QPointF(s * 0.66, s * 0.2),
                                 QPointF(s * 0.8, s * 0.34), QPointF(s * 0.38, s * 0.76)}));
        p.drawLine(QPointF(s * 0.58, s * 0.28), QPointF(s * 0.72, s * 0.42));
        break;
    case Kind::search:
        // The handle starts at (0.58, 0.58), about where the 45° radius of the lens, 0.42 + 0.22 ×
        // 0.707, meets the circle.
        p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.22, s * 0.22);
        p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.84, s * 0.84));
        break;
    case Kind::clear:
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        break;
    case Kind::sort:
        // Three lines getting shorter, as in a list ordered by a key.
        p.drawLine(QPointF(s * 0.15, s * 0.3), QPointF(s * 0.85, s * 0.3));
        p.drawLine(QPointF(s * 0.15, s * 0.5), QPointF(s * 0.65, s * 0.5));
        p.drawLine(QPointF(s * 0.15, s * 0.7), QPointF(s * 0.45, s * 0.7));
        break;
    case Kind::filter: {
        QPainterPath funnel;
        // A closed funnel outline: a wide top, sides narrowing to a spout, and a spout whose lower
        // end is slanted.
        funnel.moveTo(s * 0.15, s * 0.2);
        funnel.lineTo(s * 0.85, s * 0.2);
        funnel.lineTo(s * 0.58, s * 0.52);
        funnel.lineTo(s * 0.58, s * 0.82);
        funnel.lineTo(s * 0.42, s * 0.72);
        funnel.lineTo(s * 0.42, s * 0.52);
        funnel.closeSubpath();
        p.drawPath(funnel);
        break;
    }
    }
    // The icon holds this one pixmap, with its device pixel ratio of 2.
    return QIcon(pixmap);
}

} // namespace KVIcons
