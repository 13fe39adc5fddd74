#pragma once
// Pieces of the GTK backend that its files share. Nothing here is seen by the controller.
namespace platform::gtk {

// The tray's icon size in pixels, where a tray has told it; 0 otherwise.
int trayIconSize();

}  // namespace platform::gtk
