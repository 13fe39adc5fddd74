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

// A request to quit arrived during a wait. It is carried out once the wait is over; a wait
// for a query gives up at once, and an open alert is dismissed (see addQuitListener).
bool quitPending();
// Called when a quit request arrives during a wait.
int addQuitListener(std::function<void()> listener);
void removeQuitListener(int id);

// The entry that quits stays usable while the program waits: the quit it asks for waits
// for the end of the wait, as a quit signal does. Every other choice is ignored meanwhile.
inline constexpr const char* kQuitAction = "quitApp";

// The tray's icon size in pixels, where a tray has told it; 0 otherwise.
int trayIconSize();

}  // namespace platform::gtk
