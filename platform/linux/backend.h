#pragma once
// Pieces of the GTK backend that its files share. Nothing here is seen by the controller.
#include <functional>
#include <string>

namespace platform::gtk {

// While the program waits for a tool or an alert, the main loop keeps turning (timers,
// exit notices) but the user's menu choices must not start a second action.
bool modalActive();
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};
// Called with true when the first wait begins and false when the last one ends.
void addModalListener(std::function<void(bool)> listener);

// The tray's icon size in pixels, where a tray has told it; 0 otherwise.
int trayIconSize();

// Drawn titles handed to a StatusNotifierItem host live in files until the program ends.
void removeScratchFiles();

}  // namespace platform::gtk
