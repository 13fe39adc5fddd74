#pragma once
// Pieces of the GTK backend that its files share. Nothing here is seen by the controller.
#include <functional>

#include "platform/remote.h"

namespace platform::gtk {

// The tray's icon size in pixels, where a tray has told it; 0 otherwise.
int trayIconSize();

// Told of the state each time the controller publishes it (remote.h): at the end of every
// refresh of the display, once its menu is up to date.
void addStateListener(std::function<void(const remote::State&)> listener);

// Whether the main thread now waits for a change that the user is asked to allow (the
// administrator's password): a wait for a tool without a time limit. Alerts and queries are
// waits too, but no password is asked for then. `listener` hears each start and end.
bool waitingForPassword();
void addPasswordWaitListener(std::function<void()> listener);

}  // namespace platform::gtk
