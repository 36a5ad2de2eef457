#pragma once

#include "navigator.h"

#include <QWidget>

class QStackedWidget;

// The root view: the one window, its theme-dependent look and its route table.
//
// Named routes: "/" (splash), "/DonorsScreen", "/HomeScreen", "/LoginScreen", "/ProfileScreen",
// "/LoadingSpinner" (the modal spinner over the screen below it).
// Generated routes, built from the navigation argument: "/ClientEditScreen" (a KVClient),
// "/DonorDetailScreen" (a KVDonor), "/DonorEditScreen" (a KVDonor or nothing),
// "/ReceiptEditScreen" (a QVariantMap with "donor", a KVDonor, and "receipt", a KVReceipt or
// absent/null). Any other name, or an argument of the wrong type, raises RouteError.
class KVPLEODonor : public QWidget {
    Q_OBJECT
public:
    explicit KVPLEODonor(QWidget* parent = nullptr);

    // Opens the initial route "/" (the splash screen).
    void start();
    // Opens `route` as the only route instead (tests and benchmarks start past the splash).
    void startAt(const QString& route, const QVariant& argument = {});

    Navigator* navigator() const { return _navigator; }

    // The size the window opens at on a screen whose free area is `available`: 1400 x 900 where
    // that fits, else as much of the screen as there is, never below the minimum 1250 x 700.
    static QSize initialSize(const QSize& available);

    // Builds the page of a route; throws RouteError for unknown names and wrong arguments.
    static QWidget* buildRoute(const QString& name, const QVariant& argument);

private:
    QStackedWidget* _stack;
    Navigator* _navigator;
};
