#pragma once
// systemd-logind's block inhibitors for idle and sleep: each is held for as
// long as its descriptor is open, so even a SIGKILL of the tool releases it.

#include <string>
#include <vector>

#include "report.h"
#include "tool_support.h"

namespace tools {

class LogindInhibitor {
public:
    // Takes "idle", "sleep" or both. Where both are refused together (polkit
    // grants the idle block to callers outside an active session, not the sleep
    // block), each is asked for alone and what is granted is kept.
    void take(bool idle, bool sleep, Report& report);
    bool holds() const { return !locks.empty(); }
    void release() { locks.clear(); }

private:
    enum class Outcome { Taken, Refused, Failed };
    // A refusal is reported only when reportRefusal is set; other failures always are.
    Outcome inhibit(sd_bus* bus, const std::string& what, Report& report, bool reportRefusal);

    std::vector<Fd> locks;
};

}  // namespace tools
