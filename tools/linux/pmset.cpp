// pmset: reads and switches the system-wide sleep-disable setting.
//
//   pmset -g
//   pmset -a disablesleep 0|1
//
// The setting is a pair of drop-ins of our own in /run (drop_ins.h): one makes systemd-logind
// ignore the lid and idle, the other makes systemd-sleep refuse to suspend. "-g" reports
// 1 when any drop-in of ours is present, in /run or an old one in /etc, so that a half-done or
// left-over setting reads as on and a switch-off cleans it up. Anyone may ask.
//
// Switching needs root; the program never runs this change itself: its osascript asks the
// sleep keeper (keeper.cpp), which shares the switching code (sleep_setting.h). The change here
// is for root at a terminal, and for the package's removal. A change is done exactly when the
// setting reads as asked afterwards; otherwise whatever it changed is put back, and it fails.
// Once under way, a change is not stopped halfway by SIGHUP, SIGINT, SIGQUIT or SIGTERM.
// systemd-sleep reads its drop-ins at each sleep; systemd-logind is sent SIGHUP to reload, but
// only once the owner of its bus name has been checked to really be systemd-logind.
//
// Changes take turns on a lock that only root may open. The query takes no lock, so it never
// waits: each file appears and disappears whole, so it sees a switch-off under way as 1 until
// the last file is gone, and a switch-on as 1 from the first file on.
//
// A build for tests, never installed, also takes --root DIR first: the drop-ins and the lock then
// live below DIR, and systemd-logind is asked to reload only over a bus named in
// DBUS_SYSTEM_BUS_ADDRESS, so a test never reaches the machine's own. It also takes a shorter
// wait for the lock from ZB_TEST_PMSET_LOCK_WAIT (seconds), so that a test sees a change give up.
//
// Exit status:
//   0  the setting reads as asked; a systemd-logind that could not be asked to reload is only a
//      warning on standard error (sleep follows the drop-ins already, the lid from its next start)
//   1  the setting could not be read, or could not be switched: it was left as it was
//   64 bad command line
//   77 not permitted: a change without root (in the test build also --root under pkexec)

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drop_ins.h"
#include "platform/tool_protocol.h"
#include "sleep_setting.h"
#include "tool_support.h"

namespace {

namespace proto = platform::tool_protocol;
using tools::dropins::Root;

constexpr std::string_view kTool = "pmset";

struct Command {
    std::string root = "/";
    bool testRoot = false;
    bool query = false;
    bool disable = false;
};

[[noreturn]] void usageError(const std::string& what) {
    tools::complain(kTool, what + " (usage: pmset -g | pmset -a disablesleep 0|1)");
    std::exit(proto::kExitUsage);
}

Command parse(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    Command command;
#ifdef ZANBARUQ_TEST_ROOT
    if (!args.empty() && args[0] == "--root") {
        if (args.size() < 2) usageError("--root needs a folder");
        command.root = std::string(args[1]);
        command.testRoot = true;
        args.erase(args.begin(), args.begin() + 2);
    }
#endif
    if (args.size() == 1 && args[0] == proto::kPmsetQuery) {
        command.query = true;
    } else if (args.size() == 3 && args[0] == proto::kPmsetAll && args[1] == proto::kPmsetDisableSleep &&
               (args[2] == proto::kSleepDisabledOn || args[2] == proto::kSleepDisabledOff)) {
        command.disable = args[2] == proto::kSleepDisabledOn;
    } else {
        usageError(args.empty() ? std::string("nothing to do")
                                : "unsupported arguments starting at " + tools::shown(args[0]));
    }
    return command;
}

int query(const Root& root) {
    const auto on = root.anyPresent();
    if (!on) return proto::kExitFailed;
    std::fwrite(proto::kQueryHeading.data(), 1, proto::kQueryHeading.size(), stdout);
    const std::string_view line = *on ? proto::kQueryLineOn : proto::kQueryLineOff;
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? proto::kExitOk : proto::kExitFailed;
}

int change(const Root& root, bool disable, bool testRoot) {
    if (geteuid() != 0) {
        tools::complain(kTool, "changing the sleep setting needs root");
        return proto::kExitNotPermitted;
    }
    // Once under way a change is carried to its end, done or put back, whatever signal asks it to
    // stop: half a setting is the one thing it must never leave. (The end of a terminal session
    // sends SIGHUP to everything in it.) Signals still pending at the exit are dropped.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signo : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, signo);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const bool reload = !testRoot || std::getenv("DBUS_SYSTEM_BUS_ADDRESS") != nullptr;
    if (!reload)
        tools::complain(kTool, "test root without DBUS_SYSTEM_BUS_ADDRESS: systemd-logind not asked to reload");
    return tools::sleepsetting::change(kTool, root, disable, reload) ? proto::kExitOk : proto::kExitFailed;
}

#ifdef ZANBARUQ_TEST_ROOT
// The test root is for tests run by hand or by the test suite, never for pkexec.
void checkTestRoot(const Command& command) {
    if (std::getenv("PKEXEC_UID") != nullptr) {
        tools::complain(kTool, "--root is for tests and is refused under pkexec");
        std::exit(proto::kExitNotPermitted);
    }
    if (command.root.empty() || command.root[0] != '/' || !Root::open(command.root)) {
        usageError("--root needs the absolute path of an existing folder, not " + tools::shown(command.root));
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const Command command = parse(argc, argv);
    umask(022);
#ifdef ZANBARUQ_TEST_ROOT
    if (command.testRoot) checkTestRoot(command);
#endif
    if (!command.testRoot) {
        // The machine's own bus only: an address from whoever started us could lead to a
        // process that merely claims to be systemd-logind.
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    const auto root = Root::open(command.root);
    if (!root) {
        const int err = errno;
        tools::complain(kTool, "cannot open " + command.root + ": " + tools::errnoText(err));
        return proto::kExitFailed;
    }
    return command.query ? query(*root) : change(*root, command.disable, command.testRoot);
}
