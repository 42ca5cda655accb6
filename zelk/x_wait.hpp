#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>

namespace zelk {

// Waits on the X connection until `arrived` finds its event, or the deadline passes (false).
// `arrived` looks through the queue after reading what the connection holds into it (as
// XCheckIfEvent and XPending do), so between its calls only new data is waited for. The bound is
// on the clock over the whole wait: a wait that counts only time spent in poll never ends while
// other events keep coming.
bool waitForXEvent(Display* dpy, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()>& arrived);

}  // namespace zelk
