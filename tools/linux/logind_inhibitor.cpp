/*
 * Asks systemd-logind over the system bus for block locks and keeps the descriptor of each one
 * granted. take() opens a connection for the length of the call and picks which locks to ask for;
 * inhibit() makes one request and appends its descriptor to locks. The connection may close
 * afterwards, since a lock hangs on its descriptor alone. Failures go to the Report, not to a
 * return value.
 */
#include "logind_inhibitor.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace tools {
namespace {

constexpr const char* kWho = "Zanbaruq";
constexpr const char* kWhy = "Zanbaruq keeps the computer awake";
// Bounded so that a hung logind cannot keep the tool from starting.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

bool isRefusal(const BusError& error) {
    return error.hasName(SD_BUS_ERROR_ACCESS_DENIED) || error.hasName(SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED);
}

}  // namespace

void LogindInhibitor::take(bool idle, bool sleep, Report& report) {
    sd_bus* raw = nullptr;
    const int r = sd_bus_open_system(&raw);
    Bus bus(raw);
    if (r < 0) {
        report.failed("system bus: " + errnoText(r));
        return;
    }
    // At least one flag must be set: with both false this would ask for the sleep lock.
    if (!(idle && sleep)) {
        inhibit(bus.get(), idle ? "idle" : "sleep", report, true);
        return;
    }
    // Only a refusal can turn out differently for each part, so success or another failure ends
    // here. The joint refusal goes unreported because the loop reports each part's own.
    if (inhibit(bus.get(), "idle:sleep", report, false) != Outcome::Refused) return;
    for (const char* part : {"idle", "sleep"}) {
        inhibit(bus.get(), part, report, true);
    }
}

LogindInhibitor::Outcome LogindInhibitor::inhibit(sd_bus* bus, const std::string& what, Report& report,
                                                  bool reportRefusal) {
    BusError error;
    Message reply;
    int r = callMethod(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "Inhibit", kCallTimeoutUsec, true, error, reply, "ssss", what.c_str(), kWho, kWhy, "block");
    if (r < 0) {
        const bool refused = isRefusal(error);
        if (!refused || reportRefusal) {
            report.failed("systemd-logind" + std::string(refused ? " refused the " + what + " lock" : "") + ": " +
                          error.text(r));
        }
        return refused ? Outcome::Refused : Outcome::Failed;
    }
    int fd = -1;
    r = sd_bus_message_read(reply.get(), "h", &fd);
    if (r < 0) {
        report.failed("systemd-logind: bad reply: " + errnoText(r));
        return Outcome::Failed;
    }
    // The reply owns its descriptor; the lock lives as long as our copy.
    Fd lock(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    // Numbered 3 or higher, the copy stays clear of the standard streams; close-on-exec keeps a
    // child program from holding the lock past release().
    if (!lock) {
        report.failed("systemd-logind: " + errnoText(errno));
        return Outcome::Failed;
    }
    locks.push_back(std::move(lock));
    return Outcome::Taken;
}

}  // namespace tools
