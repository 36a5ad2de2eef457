#pragma once

namespace LocalTimeZone {
// Reads the system's time zone once for the whole run. Without TZ set, the C library checks
// /etc/localtime on the disk at every local date-time conversion (a file status call each), which
// made reading a long receipt list spend a tenth of its time there. Call before any thread starts;
// a TZ already set is kept.
void readOnce();
} // namespace LocalTimeZone
