#pragma once

#include <QWidget>

// Stands in for a screen that this build does not have yet; it names its route.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    // `withDrawer`: the navigation drawer at the left (for the drawer's own screens);
    // otherwise a back button that pops the route.
    PlaceholderScreen(const QString& route, bool withDrawer, QWidget* parent = nullptr);
};
