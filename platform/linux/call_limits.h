#pragma once
// Limits on what peers on the session bus may ask of the program: a buggy host or a script
// that floods it gets error replies, while the program stays quiet, small and quick to quit.
#include <gio/gio.h>

#include <string>
#include <vector>

namespace platform::gtk {

// Guards every call that comes in on `bus` (once per connection; any thread).
void guardCalls(GDBusConnection* bus);
// The same for the shared session connection, once it is there.
void guardSessionBus();

// The ids that the dbusmenu export at `path` hands out now: those whose entry holds a
// submenu (the root is 0) and the others. Main thread.
struct ExportedIds {
    std::vector<int> withSubmenu;
    std::vector<int> without;
};
void publishMenuIds(const std::string& path, ExportedIds ids);
void forgetMenuIds(const std::string& path);

}  // namespace platform::gtk
