#pragma once
// The desktop's own idle and sleep inhibitors on the session bus: GNOME's and
// MATE's session managers, the freedesktop screen saver, the freedesktop power
// manager interface and the desktop portal. Each service forgets what a caller
// took when the caller's connection closes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report.h"
#include "tool_support.h"

namespace tools {

// What the desktop's services are asked to hold back.
enum class Inhibition {
    None,
    Suspend,         // automatic suspend only: the screen may still blank and lock
    IdleAndSuspend,  // the screen stays on too
};

class SessionInhibitors {
public:
    SessionInhibitors();

    // inhibition: asked of every service that runs and offers it;
    // activity: declare user activity where a service offers it.
    void take(Inhibition inhibition, bool activity, Report& report);
    bool holds() const;
    bool declaredActivity() const { return activityDeclared; }
    // The connection to watch while something is held, or nullptr.
    sd_bus* bus() const { return session.get(); }
    // The connection went away, and with it what it held.
    void lost();
    void release();

private:
    struct Held {
        std::optional<std::uint32_t> cookie;
        std::string request;  // the portal's: closing it ends the inhibition
    };

    Bus session;
    std::vector<Held> held;
    bool activityDeclared = false;
};

}  // namespace tools
