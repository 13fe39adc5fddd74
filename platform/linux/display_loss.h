#pragma once
// The display connection lost at the end of a session, on X11 and on Wayland, seen in time
// for the orderly end (see display_loss.cpp).
#include <functional>

namespace platform::gtk {

// Before anything is logged (GLib takes one log writer per process, set once): from now on
// `lost` is called when the display connection goes, on the main thread, maybe more than once.
void watchForDisplayLoss(std::function<void()> lost);
// Once GTK has opened the display: the watches that need it.
void watchOpenDisplay();
// The display has gone, and with it the main loop's events.
bool displayLost();

}  // namespace platform::gtk
