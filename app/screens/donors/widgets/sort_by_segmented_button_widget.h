#pragma once

#include "classes/kv_donor_sort.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QPushButton;

// "Sort by: " and one segment per SortBySelections member ("Donor Number", "First Name",
// "Last Name", "Trading Name"); the chosen one on light blue with white text. Choosing a
// segment selects it and calls onSortChanged. Segments are "sort_segment_<n>" by member order.
class SortBySegmentedButtonWidget : public QWidget {
    Q_OBJECT
public:
    explicit SortBySegmentedButtonWidget(std::function<void(SortBySelections)> onSortChanged,
                                         QWidget* parent = nullptr);

    SortBySelections selected() const { return _selected; }
    QPushButton* segment(SortBySelections selection) const;

private:
    std::function<void(SortBySelections)> _onSortChanged;
    SortBySelections _selected = SortBySelections::donorNumberAscending;
    QButtonGroup* _group;
};
