#pragma once
// Pieces of the GTK backend that its files share. Nothing here is seen by the controller.
#include <functional>

#include "platform/wait_state.h"

namespace platform::gtk {

// Older names of the wait state (wait_state.h), kept for the status item until it uses
// that header itself.
inline bool modalActive() {
    return waitState().waiting();
}
inline void addModalListener(std::function<void(bool)> listener) {
    waitState().addWaitListener(std::move(listener));
}

// The tray's icon size in pixels, where a tray has told it; 0 otherwise.
int trayIconSize();

}  // namespace platform::gtk
