// osascript: runs the two scripts with which the program switches the sleep-disable setting,
// and nothing else.
//
//   osascript -e 'do shell script "pmset -a disablesleep 1" with administrator privileges'
//   osascript -e 'do shell script "pmset -a disablesleep 0" with administrator privileges'
//
// Only these two texts, byte for byte, are accepted; nothing in them is interpreted and no shell
// ever runs. The change itself is made by the sleep keeper, our system service (keeper.cpp),
// which this tool calls on the system bus. A switch-on hands the keeper a pidfd of our parent,
// the program: the keeper holds the setting only as long as that program runs, and asks polkit
// about the program's own process, so the desktop's agent asks for an administrator's password
// (and an authorisation kept for a few minutes covers the same program's later changes). A
// switch-off needs no password from the program's own user.
//
// Should this tool end while a switch-on is under way (the program's end sends it SIGTERM or
// SIGHUP), its connection to the bus ends with it, and the keeper withdraws the request or
// undoes the switch-on.
//
// Exit status: 0 done; 1 the setting could not be switched (it was left as it was); 64 bad
// command line; 65 any other script; 69 the keeper cannot be reached; 71 a system call failed;
// 75 the program ended before a switch-on was through (nothing stays switched on); 126 the
// password dialog was dismissed; 127 not authorised, or no agent to ask.

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "keeper_protocol.h"
#include "platform/tool_protocol.h"
#include "tool_support.h"

namespace {

namespace proto = platform::tool_protocol;
namespace keeper = tools::keeper;

constexpr std::string_view kTool = "osascript";
// The keeper's answer waits for the person at the password dialog, for as long as they take.
constexpr std::uint64_t kNoTimeout = UINT64_MAX;

// The value of one of the two accepted scripts.
std::optional<std::string_view> acceptedValue(std::string_view script) {
    const std::size_t valueSize = proto::kSleepDisabledOn.size();
    if (script.size() != proto::kScriptHead.size() + valueSize + proto::kScriptTail.size()) return std::nullopt;
    if (!script.starts_with(proto::kScriptHead) || !script.ends_with(proto::kScriptTail)) return std::nullopt;
    const std::string_view value = script.substr(proto::kScriptHead.size(), valueSize);
    if (value == proto::kSleepDisabledOn) return proto::kSleepDisabledOn;
    if (value == proto::kSleepDisabledOff) return proto::kSleepDisabledOff;
    return std::nullopt;
}

int exitStatusFor(const tools::BusError& error, int r) {
    struct Mapping {
        const char* name;
        int status;
    };
    static constexpr Mapping kMappings[] = {
        {keeper::kErrorDismissed, proto::kExitDismissed},
        {keeper::kErrorNotAuthorized, proto::kExitNotAuthorized},
        {keeper::kErrorRequesterGone, proto::kExitRequesterGone},
        {keeper::kErrorFailed, proto::kExitFailed},
        {"org.freedesktop.DBus.Error.ServiceUnknown", proto::kExitUnavailable},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", proto::kExitUnavailable},
        {"org.freedesktop.DBus.Error.Spawn.ExecFailed", proto::kExitUnavailable},
        {"org.freedesktop.DBus.Error.Spawn.ChildExited", proto::kExitUnavailable},
        {"org.freedesktop.DBus.Error.Spawn.FileInvalid", proto::kExitUnavailable},
        {"org.freedesktop.DBus.Error.Spawn.PermissionsInvalid", proto::kExitUnavailable},
        {"org.freedesktop.DBus.Error.Spawn.ServiceNotFound", proto::kExitUnavailable},
    };
    for (const auto& mapping : kMappings) {
        if (error.hasName(mapping.name)) return mapping.status;
    }
    (void)r;
    return proto::kExitOsError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != proto::kOsascriptFlag) {
        tools::complain(kTool, "expected exactly -e and one script (usage: osascript -e SCRIPT)");
        return proto::kExitUsage;
    }
    const auto value = acceptedValue(argv[2]);
    if (!value) {
        tools::complain(kTool, "unsupported script: only switching the sleep-disable setting with pmset is supported");
        return proto::kExitUnsupportedScript;
    }
    const bool switchOn = *value == proto::kSleepDisabledOn;

    tools::Fd program;
    if (switchOn) {
        const pid_t parent = getppid();
        program = tools::Fd(tools::openPidfd(parent));
        if (!program) {
            const int err = errno;
            tools::complain(kTool, err == ESRCH
                                       ? "the program that asked has gone: nothing was switched"
                                       : "cannot take hold of the program that asked: " + tools::errnoText(err));
            return err == ESRCH ? proto::kExitRequesterGone : proto::kExitOsError;
        }
        // A parent that ended before the pidfd was taken may have left its number to another.
        if (getppid() != parent) {
            tools::complain(kTool, "the program that asked has gone: nothing was switched");
            return proto::kExitRequesterGone;
        }
    }

    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    tools::Bus bus(raw);
    if (r < 0) {
        tools::complain(kTool, "cannot reach the system bus: " + tools::errnoText(-r));
        return proto::kExitUnavailable;
    }
    tools::BusError error;
    tools::Message reply;
    r = switchOn ? tools::callMethod(bus.get(), keeper::kBusName, keeper::kObjectPath, keeper::kInterface,
                                     keeper::kDisableSleep, kNoTimeout, true, error, reply, "h", program.get())
                 : tools::callMethod(bus.get(), keeper::kBusName, keeper::kObjectPath, keeper::kInterface,
                                     keeper::kAllowSleep, kNoTimeout, true, error, reply, "");
    if (r >= 0) return proto::kExitOk;
    const int status = exitStatusFor(error, r);
    tools::complain(kTool,
                    (status == proto::kExitUnavailable ? "the sleep keeper cannot be reached: " : "") + error.text(-r));
    return status;
}
