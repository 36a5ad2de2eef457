#pragma once

class ClientProvider;
class DonorProvider;
class ReceiptProvider;
class StatisticsProvider;
class StaffProvider;

// The four stores, each a single instance created on first use (after the settings are
// loaded; before that, the first use throws std::logic_error) and living to the end of the run.
// They are children of the application object when one exists.
namespace Providers {
ClientProvider& client();
DonorProvider& donor();
ReceiptProvider& receipt();
StatisticsProvider& statistics();
// The organisation's staff (the Staff screen, administrators only).
StaffProvider& staff();
// Deletes the instances so that the next use creates fresh ones.
void resetForTests();
} // namespace Providers
