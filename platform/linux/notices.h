#pragma once
// What the person is told when the program cannot show itself: no host for its icon a few
// seconds after the start, or a second start while it runs; and the controller's notices
// (platform/notice.h). A desktop notification
// (org.freedesktop.Notifications) where a notification service runs, else one line on
// standard error. Each is said once.
#include <functional>

namespace platform::gtk {

// After a few seconds, once: if `shown()` is false then (no StatusNotifierItem host and no
// XEmbed tray holds the icon), says that the program runs without an icon and will appear as
// soon as a host comes. It keeps running either way.
void watchForMissingIcon(std::function<bool()> shown);

// For a second start: says that the program already runs (and, where nothing could show its
// icon, why it is not seen). Waits for the notification service at most briefly; needs no
// display.
void tellAlreadyRunning();

}  // namespace platform::gtk
