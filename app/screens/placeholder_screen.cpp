/*
 * Fills the place of a route with only a title bar and a notice naming that route: with the
 * navigation drawer on its left when withDrawer is set, otherwise with a back button that pops the
 * navigator.
 */
#include "screens/placeholder_screen.h"

#include "kv_drawer.h"
#include "navigator.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& route, bool withDrawer, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholder_screen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (withDrawer)
        row->addWidget(new KVDrawer(this));
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    QString title = route;
    // The route's first character is dropped for the title: "/reports" is titled "reports".
    title.remove(0, 1);
    auto* bar = new KVTitleBar(title, page);
    if (!withDrawer) {
        QToolButton* back = bar->addBackButton();
        connect(back, &QToolButton::clicked, this, [this] {
            // With no navigator found above the screen, the back button does nothing.
            if (Navigator* navigator = Navigator::of(this))
                navigator->pop();
        });
    }
    column->addWidget(bar);
    auto* text = new QLabel(tr("The page %1 is not available in this build yet.").arg(route), page);
    text->setObjectName(QStringLiteral("placeholder_text"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 1);
    row->addWidget(page, 1);
}
