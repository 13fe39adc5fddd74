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

class SessionInhibitors {
public:
    SessionInhibitors();

    // display: inhibit idle and suspend with every service that runs;
    // activity: declare user activity where a service offers it.
    void take(bool display, bool activity, Report& report);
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
