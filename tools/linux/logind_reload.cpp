/*
 * Makes a running systemd-logind reread its configuration by sending it SIGHUP. The bus is asked
 * who owns logind's name, then which process is behind that connection; the process is checked
 * through /proc before it is signalled. A failure at any step is complained about and gives false,
 * and no signal is sent unless every earlier step succeeded.
 */
#include "logind_reload.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tool_support.h"

namespace tools {
namespace {

constexpr std::string_view kLogindName = "systemd-logind";
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
constexpr std::string_view kNotReloaded = "sleep follows the setting already; the lid follows from logind's next start";

// Gives the first line without its newline, or an empty string when the file cannot be opened or
// read. The kernel cuts comm to 15 characters, so the 14 of systemd-logind arrive whole.
std::string readLineFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buf[64];
        if (std::fgets(buf, sizeof buf, f) != nullptr) text = buf;
        std::fclose(f);
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Gives the file name of the program a process runs, or an empty string when the link cannot be
// read, which then matches no name. "/usr/lib/systemd/systemd-logind (deleted)" gives
// "systemd-logind".
std::string exeName(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    // An updated package replaces the binary under a running logind.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path.substr(path.rfind('/') + 1);
}

// Both the name the kernel shows and the file it runs must be systemd-logind; a process can
// rename itself, but cannot change the file it was started from.
bool isSystemdLogind(pid_t pid) {
    return readLineFile("/proc/" + std::to_string(pid) + "/comm") == kLogindName && exeName(pid) == kLogindName;
}

// Returns false in every case, so that a failing step can complain and return in one statement.
bool warn(std::string_view tool, const std::string& what) {
    complain(tool, what + "; " + std::string(kNotReloaded));
    return false;
}

}  // namespace

bool reloadLogind(std::string_view tool) {
    constexpr std::string_view kNotRunning = "systemd-logind is not running; it reads the setting when it starts";
    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    const Bus bus(raw);
    if (r < 0) {
        complain(tool, std::string(kNotRunning) + " (no system bus: " + errnoText(r) + ")");
        return false;
    }

    BusError error;
    Message reply;
    r = callMethod(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                   kCallTimeoutUsec, false, error, reply, "s", "org.freedesktop.login1");
    // No owner means logind is not running, so there is nothing to signal and the message differs
    // from that of a failed lookup.
    if (r < 0 && error.hasName(SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
        complain(tool, kNotRunning);
        return false;
    }
    const char* owner = nullptr;
    if (r < 0 || (r = sd_bus_message_read(reply.get(), "s", &owner)) < 0) {
        return warn(tool, "cannot find systemd-logind: " + error.text(r));
    }
    // Copied because owner points into reply, which the next call is handed for its own answer.
    const std::string unique(owner);
    BusError pidError;
    r = callMethod(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "GetConnectionUnixProcessID", kCallTimeoutUsec, false, pidError, reply, "s", unique.c_str());
    std::uint32_t pid = 0;
    // A number outside 1 to INT_MAX would become zero or negative as a pid_t, which kill() takes
    // for a process group. Such a reply leaves r non-negative, so EINVAL is reported in its place.
    if (r < 0 || (r = sd_bus_message_read(reply.get(), "u", &pid)) < 0 || pid < 1 || pid > INT_MAX) {
        return warn(tool, "cannot find the process of systemd-logind: " + pidError.text(r < 0 ? r : EINVAL));
    }

    // Held from before the check until the signal, so that a process that ends meanwhile cannot
    // have its number taken over by another one we would hit.
    const auto process = static_cast<pid_t>(pid);
    const Fd pidfd(openPidfd(process));
    // ENOSYS means a kernel without pidfds: the work goes on with an empty pidfd, and sendSignal
    // gets the process number too.
    if (!pidfd && errno != ENOSYS) {
        // Saved first, as building the message may change errno.
        const int err = errno;
        return warn(tool, "cannot reach systemd-logind (process " + std::to_string(pid) + "): " + errnoText(err));
    }
    if (!isSystemdLogind(process)) {
        return warn(tool, "not signalling process " + std::to_string(pid) +
                              ", the owner of org.freedesktop.login1: it is not systemd-logind");
    }
    if (sendSignal(pidfd, process, SIGHUP) < 0) {
        const int err = errno;
        return warn(tool, "cannot ask systemd-logind to reload: " + errnoText(err));
    }
    // True says the signal was sent, not that logind has finished reloading.
    return true;
}

}  // namespace tools
