/*
 * Builds the shared edit-screen layout once, in the constructor. A title bar sits above a
 * horizontal body row that holds a scroll area. The scrolled page centres the form widget, whose
 * column holds the screen's field column followed by the Save/Cancel row. The buttons and the back
 * button are wired to the frame's two signals. setSide later puts a widget before the scroll area
 * in the body row. On the first show, showEvent moves both buttons to the end of the Tab order,
 * after the fields the screen has added by then.
 */
#include "widgets/edit_form_frame.h"

#include "theme/raised_button.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

EditFormFrame::EditFormFrame(const QString& title, const Names& names, Buttons buttons, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _bar = new KVTitleBar(title, this);
    QToolButton* back = _bar->addBackButton();
    outer->addWidget(_bar);

    _body = new QHBoxLayout;
    _body->setSpacing(0);
    outer->addLayout(_body, 1);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus); // the fields inside take the focus, not the frame
    _body->addWidget(_scroll, 1);

    // The form is centred in the scrolled page; a style sheet of the screen can name it.
    auto* page = new QWidget;
    page->setObjectName(names.form + QStringLiteral("_page"));
    // The "#name" selector gives the white background to the page itself and not to the widgets
    // inside it.
    page->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(page->objectName()));
    auto* centre = new QVBoxLayout(page);
    centre->setContentsMargins(16, 24, 16, 16);
    _form = new QWidget(page);
    _form->setObjectName(names.form);
    auto* formColumn = new QVBoxLayout(_form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(16);
    // The screen's fields, then the buttons: fields added later still stand above them.
    _column = new QVBoxLayout;
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(16);
    formColumn->addLayout(_column);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    _save = Theme::raisedButton(QStringLiteral("Save"), names.save, _form);
    _cancel = Theme::raisedButton(QStringLiteral("Cancel"), names.cancel, _form);
    // fullWidth gives both buttons stretch 1, so they split the row equally. centred gives them 0
    // and puts stretches on both sides.
    const int share = buttons == Buttons::fullWidth ? 1 : 0;
    if (buttons == Buttons::centred)
        row->addStretch(1);
    row->addWidget(_save, share);
    row->addWidget(_cancel, share);
    if (buttons == Buttons::centred)
        row->addStretch(1);
    formColumn->addLayout(row);
    // Centring keeps the form at its own width instead of stretching it across the page.
    centre->addWidget(_form, 0, Qt::AlignHCenter);
    // The stretch below keeps the form at the top when the page is taller than the form.
    centre->addStretch(1);
    _scroll->setWidget(page);

    connect(back, &QToolButton::clicked, this, &EditFormFrame::cancelled);
    connect(_cancel, &QPushButton::clicked, this, &EditFormFrame::cancelled);
    connect(_save, &QPushButton::clicked, this, &EditFormFrame::saveRequested);
}

void EditFormFrame::setSide(QWidget* side, int sideStretch, int formStretch)
{
    // Index 0 places the side widget before the scroll area.
    _body->insertWidget(0, side, sideStretch);
    // For example, setSide(list, 1, 2) gives the side one third of the row's spare width and the
    // form two thirds.
    _body->setStretchFactor(_scroll, formStretch);
}

void EditFormFrame::saveOnEnter(const QList<QLineEdit*>& fields)
{
    for (QLineEdit* field : fields)
        connect(field, &QLineEdit::returnPressed, this, &EditFormFrame::saveRequested);
}

void EditFormFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // This runs only on the first show; widgets added to the form afterwards are not reordered
    // here.
    if (_buttonsLast)
        return;
    _buttonsLast = true;
    // The buttons were made before the screen's fields: Tab reaches them after the last field,
    // in the order the eye reads the form.
    QWidget* last = nullptr;
    // Walks the whole focus chain from the frame back round to itself. It keeps the last widget
    // inside the form that takes Tab focus, other than the two buttons.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w != _save && w != _cancel && _form->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            last = w;
    }
    // With no field that takes Tab, the order is left as it is.
    if (last) {
        setTabOrder(last, _save);
        setTabOrder(_save, _cancel);
    }
}
