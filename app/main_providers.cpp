/*
 * Gives each store one lazily created instance. The instance is held in a function-local static
 * QPointer per store type and owned by the application object. Tests can delete the instances and
 * null the pointers with resetForTests().
 */
#include "main_providers.h"

#include "classes/providers/provider_client.h"
#include "classes/providers/provider_donor.h"
#include "classes/providers/provider_receipt.h"
#include "classes/providers/provider_staff.h"
#include "classes/providers/provider_statistics.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

template <typename Store> QPointer<Store>& slot()
{
    // One static per Store type, since each template instantiation has its own.
    static QPointer<Store> instance;
    return instance;
}

template <typename Store> Store& lazy()
{
    QPointer<Store>& instance = slot<Store>();
    // A QPointer reads null once its object is deleted, e.g. with its parent, so a later use
    // builds a new one instead of returning a dangling reference.
    if (!instance) {
        // The constructor reads the backend address and throws before the settings are loaded.
        instance = new Store(QCoreApplication::instance());
    }
    return *instance;
}

template <typename Store> void drop()
{
    // Deleting a null pointer does nothing, so dropping a store never created is harmless.
    delete slot<Store>().data();
    slot<Store>() = nullptr;
}

} // namespace

namespace Providers {
ClientProvider& client()
{
    return lazy<ClientProvider>();
}
DonorProvider& donor()
{
    return lazy<DonorProvider>();
}
ReceiptProvider& receipt()
{
    return lazy<ReceiptProvider>();
}
StatisticsProvider& statistics()
{
    return lazy<StatisticsProvider>();
}
StaffProvider& staff()
{
    return lazy<StaffProvider>();
}

void resetForTests()
{
    drop<ClientProvider>();
    drop<DonorProvider>();
    drop<ReceiptProvider>();
    drop<StatisticsProvider>();
    drop<StaffProvider>();
}
} // namespace Providers
