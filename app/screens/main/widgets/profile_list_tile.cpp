/*
 * Builds a fixed detail tile: an icon on the left, and a column with the title above a wrapping,
 * selectable value. Only the value can change afterwards, through setSubtitle.
 */
#include "screens/main/widgets/profile_list_tile.h"

#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ProfileListTile::ProfileListTile(const QString& identifier, const QIcon& icon, const QString& title,
                                 const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    setAttribute(Qt::WA_StyledBackground);
    // The selector names only this tile, so the rounded dark background does not spread to the
    // labels inside it; WA_StyledBackground lets a plain QWidget paint it.
    setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 10px; }").arg(identifier, Theme::darkBlue.name()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(28, 28));
    iconLabel->setAlignment(Qt::AlignTop);
    row->addWidget(iconLabel);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    _title = new QLabel(title, this);
    _title->setObjectName(identifier + QStringLiteral("_title"));
    _title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(Theme::green.name()));
    column->addWidget(_title);
    _subtitle = new QLabel(subtitle, this);
    _subtitle->setObjectName(identifier + QStringLiteral("_subtitle"));
    _subtitle->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    _subtitle->setWordWrap(true);
    // Plain text, so a value containing markup characters is shown literally.
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_subtitle);
    // The value keeps its own text as its name; the title labels it, so a screen reader says
    // "Telephone, 021 555 0199".
    _title->setBuddy(_subtitle);
    // Keeps the labels at the top when the tile is given more height than they need.
    column->addStretch(1);
    // Stretch 1 gives the text column all the width left after the icon.
    row->addLayout(column, 1);
}

void ProfileListTile::setSubtitle(const QString& subtitle)
{
    _subtitle->setText(subtitle);
}
