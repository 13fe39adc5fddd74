#pragma once
// A default keyboard shortcut for keep-awake, offered through the desktop's global shortcuts
// portal where the desktop has one; the user changes it in the desktop's own settings.
#include <gio/gio.h>

namespace platform::xdg {

// Once the program's interface is on `bus`: asks the portal for the shortcut, without waiting
// for it. Pressed, the shortcut calls the program's own Toggle method on `bus`, so it does
// exactly what `zanbaruq --toggle` does. Where the portal or its shortcuts are missing nothing
// is registered and nothing is said; a failure of a portal that is there is one line on stderr.
// Only the first call does anything.
void offerKeepAwakeShortcut(GDBusConnection* bus);

}  // namespace platform::xdg
