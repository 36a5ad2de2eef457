#pragma once

#include <QDateTime>
#include <atomic>

namespace dms {

// The service's notion of now. Tests shift it (a hidden, warned-about option) to reach
// session expiry without waiting; production never sets an offset.
class Clock {
public:
    static void setOffsetSeconds(qint64 seconds) { offset().store(seconds); }
    static qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch() + offset().load(); }
    static QDateTime localNow() { return QDateTime::currentDateTime().addSecs(offset().load()); }

private:
    static std::atomic<qint64>& offset()
    {
        static std::atomic<qint64> value{0};
        return value;
    }
};

} // namespace dms
