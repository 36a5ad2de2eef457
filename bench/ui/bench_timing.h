#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <functional>

// What the window benchmarks share: the median of their runs, and running the event loop until
// something shows on screen.
namespace bench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Processes events in slices of `sliceMs` until `condition` holds; false after `timeoutMs`.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs, int sliceMs = 5)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

} // namespace bench
