#pragma once

#include "kv_pleo_donor.h"
#include "navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

// Opens the application window at a route, as the sign-in or a drawer navigation would.
inline std::unique_ptr<KVPLEODonor> openWindowAt(const QString& route)
{
    auto window = std::make_unique<KVPLEODonor>();
    window->show();
    window->activateWindow();
    window->startAt(route);
    return window;
}

template <typename T> T* findIn(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}
