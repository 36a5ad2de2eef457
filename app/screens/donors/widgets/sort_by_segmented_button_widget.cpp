/*
 * Builds one checkable button per KVDonorSort selection, in that order, and puts them in a
 * QButtonGroup, which is exclusive by default and uses each button's list index as its id. A
 * user's click turns the id back into a selection, stores it in _selected and calls the callback.
 * segment() looks a button up the other way, from selection to index. Two stretches keep the
 * control centred in its row.
 */
#include "screens/donors/widgets/sort_by_segmented_button_widget.h"

#include "theme/theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SortBySegmentedButtonWidget::SortBySegmentedButtonWidget(std::function<void(SortBySelections)> onSortChanged,
                                                         QWidget* parent)
    : QWidget(parent), _onSortChanged(std::move(onSortChanged)), _group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("sort_by_segmented_button"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* label = new QLabel(QStringLiteral("Sort by: "), this);
    row->addStretch(1);
    row->addWidget(label);
    const QList<SortBySelections>& all = KVDonorSort::allSelections();
    for (int i = 0; i < all.size(); ++i) {
        auto* button = new QPushButton(KVDonorSort::label(all[i]), this);
        button->setObjectName(QStringLiteral("sort_segment_%1").arg(i));
        button->setCheckable(true);
        // Only the segment of the default selection starts checked, so the look matches selected()
        // before any click.
        button->setChecked(all[i] == _selected);
        button->setCursor(Qt::PointingHandCursor);
        // One outline around the whole control: the inner segments share their borders. Under
        // keyboard focus a segment's outline turns into a thick dark blue ring, its padding
        // shrinking by as much, so no segment moves.
        const QString radius = i == 0 ? QStringLiteral("border-top-left-radius: 16px; border-bottom-left-radius: 16px;")
                               : i == all.size() - 1
                                   ? QStringLiteral("border-top-right-radius: 16px; border-bottom-right-radius: 16px;")
                                   : QString();
        // Each segment draws its right border and only the first draws a left one, so neighbours
        // share a single 1px line.
        const int left = i == 0 ? 1 : 0; // the left border width when not focused
        // Under focus every border grows to 3px and the padding shrinks by the same amount.
        // Vertically, 6 becomes 4; the first segment's left padding goes from 16 to 14 (1px to
        // 3px) and the others' from 16 to 13 (0px to 3px).
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: black; border: 1px solid black;"
                           " border-left-width: %1px; %2 padding: 6px 16px; }"
                           "QPushButton:checked { background: %3; color: white; }"
                           "QPushButton:focus { border: 3px solid %4; padding: 4px 14px 4px %5px; }")
                .arg(left)
                .arg(radius, Theme::lightBlue.name(), Theme::darkBlue.name())
                .arg(16 + left - 3));
        _group->addButton(button, i);
        row->addWidget(button);
    }
    row->addStretch(1);
    // The label's buddy is the first segment, so its mnemonic and accessibility link point there.
    label->setBuddy(_group->button(0));
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) {
        _selected = KVDonorSort::allSelections()[id];
        if (_onSortChanged)
            _onSortChanged(_selected);
    });
}

QPushButton* SortBySegmentedButtonWidget::segment(SortBySelections selection) const
{
    // A selection missing from allSelections gives index -1, and the group then returns null.
    return qobject_cast<QPushButton*>(_group->button(int(KVDonorSort::allSelections().indexOf(selection))));
}
