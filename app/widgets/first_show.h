#pragma once

#include <functional>

class QWidget;

// Runs `work` once, on the turn of the event loop after `widget` is first shown: a screen's
// first load starts after its first frame, never from its constructor.
void afterFirstShow(QWidget* widget, std::function<void()> work);
