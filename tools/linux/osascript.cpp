// osascript: runs the two scripts with which the program switches the sleep-disable setting,
// and nothing else.
//
//   osascript -e 'do shell script "pmset -a disablesleep 1" with administrator privileges'
//   osascript -e 'do shell script "pmset -a disablesleep 0" with administrator privileges'
//
// Only these two texts, byte for byte, are accepted; nothing in them is interpreted and no shell
// ever runs. The tool runs
//   pkexec <its own folder>/pmset -a disablesleep N
// so that the desktop's polkit agent asks for an administrator's password. pkexec gets a fixed
// environment, a PATH and nothing else: it refuses to run at all when, for one, SHELL names a
// shell that /etc/shells does not list, and nothing of the caller's environment is of use to it.
//
// A switch-on stays applied only while the one who asked for it is still there. The tool watches
// its parent (the program) from its start, and takes SIGTERM, SIGINT and SIGHUP as the same
// news. If that comes while pkexec is still asking (until it becomes pmset it runs with our real
// uid, so it is ours to end), pkexec is ended and nothing is applied. A switch-on that may have
// gone through all the same (pmset said so, or was ended by a signal) is undone with a second
// "pkexec pmset -a disablesleep 0", which polkit's auth_admin_keep lets through without asking
// again. A switch-off is always carried through: it is the safe direction, and the program's own
// end relies on it.
//
// Exit status: pkexec's own (0 done, 126 dialog dismissed, 127 not authorised or no agent,
// otherwise pmset's); 128+N when pkexec was ended by signal N; 64 bad command line; 65 any other
// script; 69 pkexec or pmset missing; 71 pkexec could not be started or waited for; 75 the one
// who asked went away during a switch-on, which was withdrawn or undone (an undo that failed is
// reported on standard error; pmset -g then reports 1, and the program's next start switches the
// setting off).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tool_protocol.h"
#include "tool_support.hpp"

extern char** environ;

namespace {

namespace proto = platform::tool_protocol;

constexpr std::string_view kTool = "osascript";
constexpr const char* kPkexecPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
// Only without pidfd (kernels before 5.3) is the parent polled.
constexpr int kPollFallbackMs = 1000;

// pkexec is looked up at fixed places only: PATH belongs to whoever started us.
#ifdef ZANBARUQ_TEST_PKEXEC
// A test build runs a fake from the build tree, and passes on what the tests tell the fake; the
// installed tool is never built with this, so it cannot be pointed elsewhere.
constexpr const char* kPkexecPaths[] = {ZANBARUQ_TEST_PKEXEC};
constexpr std::string_view kFakePkexecVariables = "FAKE_PKEXEC_";
#else
constexpr const char* kPkexecPaths[] = {"/usr/bin/pkexec", "/bin/pkexec"};
#endif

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

// pmset lives beside this tool, in the build tree as well as where installed.
std::optional<std::string> ownFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    path.resize(slash);
    return path;
}

const char* findPkexec() {
    for (const char* path : kPkexecPaths) {
        if (access(path, X_OK) == 0) return path;
    }
    return nullptr;
}

std::vector<std::string> pkexecEnvironment() {
    std::vector<std::string> env{kPkexecPath};
#ifdef ZANBARUQ_TEST_PKEXEC
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with(kFakePkexecVariables)) env.emplace_back(*e);
    }
#endif
    return env;
}

// The one who asked: our parent. (The ending signals that count as its end come through Signals.)
class Requester {
public:
    // Call before anything else can take time; false when the parent is already gone.
    bool watch() {
        parent = getppid();
        parentFd = zb::Fd(zb::openPidfd(parent));
        if (!parentFd && errno == ESRCH) return false;
        // A parent that ended before the pidfd was taken may have left its number to another.
        // Without a pidfd (ENOSYS on old kernels) getppid() is polled instead.
        return getppid() == parent;
    }

    // Poll entry for the parent; -1 (ignored by poll) without a pidfd.
    pollfd parentEntry() const { return {parentFd.get(), POLLIN, 0}; }
    int pollTimeout() const { return parentFd ? -1 : kPollFallbackMs; }

    bool parentGone(const pollfd& entry) const {
        if (parentFd) return (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return getppid() != parent;
    }

private:
    pid_t parent = 0;
    zb::Fd parentFd;
};

class Signals {
public:
    bool open(bool endingSignals) {
        // Children are ours to reap, whatever disposition we were started with.
        signal(SIGCHLD, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGCHLD);
        if (endingSignals) {
            for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signo);
        }
        if (sigprocmask(SIG_BLOCK, &set, nullptr) < 0) return false;
        fd = zb::Fd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
        return static_cast<bool>(fd);
    }
    int get() const { return fd.get(); }

    // Drains what came; true when an ending signal was among it.
    bool drainEnding() const {
        bool ending = false;
        signalfd_siginfo info{};
        while (read(fd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            ending = ending || info.ssi_signo != SIGCHLD;
        }
        return ending;
    }

private:
    zb::Fd fd;
};

std::optional<pid_t> startPkexec(const char* pkexec, const std::string& pmset, std::string_view value) {
    std::string a0 = pkexec, a1 = pmset, a2(proto::kPmsetAll), a3(proto::kPmsetDisableSleep), a4(value);
    char* const args[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    std::vector<std::string> envText = pkexecEnvironment();
    std::vector<char*> env;
    for (auto& entry : envText) env.push_back(entry.data());
    env.push_back(nullptr);

    // pkexec starts with no signal blocked and every disposition at its default, whatever we
    // inherited or set up for ourselves.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, pkexec, nullptr, &attr, args, env.data());
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        zb::complain(kTool, std::string("cannot start ") + pkexec + ": " + zb::errnoText(spawned));
        return std::nullopt;
    }
    return child;
}

struct Ending {
    int status = 0;                 // as waitpid gives it
    bool requesterGone = false;     // the parent ended, or an ending signal came, before we were through
    bool endedWhileAsking = false;  // our SIGTERM reached pkexec before it became pmset
};

// Waits for pkexec. With a requester, pkexec is ended once the requester is gone; pkexec that
// has already become pmset (root) cannot be ended by us and is waited for.
std::optional<Ending> waitFor(pid_t child, const Signals& signals, const Requester* requester) {
    Ending ending;
    for (;;) {
        pollfd fds[2] = {{signals.get(), POLLIN, 0}, {-1, 0, 0}};
        if (requester != nullptr && !ending.requesterGone) fds[1] = requester->parentEntry();
        const int timeout = requester != nullptr && !ending.requesterGone ? requester->pollTimeout() : -1;
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            zb::complain(kTool, "cannot wait for pkexec: " + zb::errnoText(errno));
            return std::nullopt;
        }
        const bool endingSignal = (fds[0].revents & POLLIN) != 0 && signals.drainEnding();
        if (requester != nullptr && !ending.requesterGone && (endingSignal || requester->parentGone(fds[1]))) {
            ending.requesterGone = true;
            // Until pkexec becomes pmset it runs with our real uid; after that the signal fails (EPERM).
            ending.endedWhileAsking = kill(child, SIGTERM) == 0;
        }
        const pid_t reaped = waitpid(child, &ending.status, WNOHANG);
        if (reaped == child) return ending;
        if (reaped < 0 && errno != EINTR) {
            zb::complain(kTool, "cannot wait for pkexec: " + zb::errnoText(errno));
            return std::nullopt;
        }
    }
}

int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return proto::kExitSignalBase + WTERMSIG(status);
    return proto::kExitOsError;
}

// Whether pmset may have switched the setting on: it said so, or it was ended by a signal it did
// not get from us while pkexec was still asking. Any other exit status means nothing was applied:
// pkexec refused (126, 127) or pmset left the setting as it was.
bool mayBeApplied(const Ending& ending) {
    if (WIFEXITED(ending.status)) return WEXITSTATUS(ending.status) == proto::kExitOk;
    return !(ending.endedWhileAsking && WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGTERM);
}

// The requester left while its switch-on was under way.
int withdraw(const Ending& ending, const Signals& signals, const char* pkexec, const std::string& pmset) {
    if (!mayBeApplied(ending)) {
        zb::complain(kTool, "the program that asked has gone: the switch-on was withdrawn");
        return proto::kExitRequesterGone;
    }
    const auto undo = startPkexec(pkexec, pmset, proto::kSleepDisabledOff);
    const auto undone = undo ? waitFor(*undo, signals, nullptr) : std::nullopt;
    if (undone && WIFEXITED(undone->status) && WEXITSTATUS(undone->status) == proto::kExitOk) {
        zb::complain(kTool, "the program that asked has gone: the switch-on was undone");
    } else {
        zb::complain(kTool, "the program that asked has gone, and the switch-on could not be undone (status " +
                                std::to_string(undone ? exitStatus(undone->status) : proto::kExitOsError) +
                                "): sleep stays disabled until the program's next start");
    }
    return proto::kExitRequesterGone;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != proto::kOsascriptFlag) {
        zb::complain(kTool, "expected exactly -e and one script (usage: osascript -e SCRIPT)");
        return proto::kExitUsage;
    }
    const auto value = acceptedValue(argv[2]);
    if (!value) {
        zb::complain(kTool, "unsupported script: only switching the sleep-disable setting with pmset is supported");
        return proto::kExitUnsupportedScript;
    }

    const bool switchOn = *value == proto::kSleepDisabledOn;
    Requester requester;
    if (switchOn && !requester.watch()) {
        zb::complain(kTool, "the program that asked has gone: nothing was switched");
        return proto::kExitRequesterGone;
    }
    Signals signals;
    if (!signals.open(switchOn)) {
        zb::complain(kTool, "cannot watch signals: " + zb::errnoText(errno));
        return proto::kExitOsError;
    }

    const auto folder = ownFolder();
    if (!folder) {
        zb::complain(kTool, "cannot find the folder of this tool: " + zb::errnoText(errno));
        return proto::kExitUnavailable;
    }
    const std::string pmset = *folder + "/pmset";
    if (access(pmset.c_str(), X_OK) < 0) {
        zb::complain(kTool, "cannot run " + pmset + ": " + zb::errnoText(errno));
        return proto::kExitUnavailable;
    }
    const char* pkexec = findPkexec();
    if (pkexec == nullptr) {
        zb::complain(kTool, "pkexec is not installed");
        return proto::kExitUnavailable;
    }

    const auto child = startPkexec(pkexec, pmset, *value);
    if (!child) return proto::kExitOsError;
    auto ending = waitFor(*child, signals, switchOn ? &requester : nullptr);
    if (!ending) return proto::kExitOsError;
    if (switchOn && !ending->requesterGone) {
        // It may have left while pkexec was finishing.
        pollfd last = requester.parentEntry();
        poll(&last, 1, 0);
        ending->requesterGone = requester.parentGone(last) || signals.drainEnding();
    }
    if (ending->requesterGone) return withdraw(*ending, signals, pkexec, pmset);
    return exitStatus(ending->status);
}
