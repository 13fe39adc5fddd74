// caffeinate: keeps the computer awake until a process ends or a signal comes.
//
//   caffeinate [-d] [-i] [-m] [-s] [-u] [-w PID]
//
// -i and -s take a systemd-logind "block" inhibitor (idle and sleep), held for
// as long as its descriptor is open, so even SIGKILL releases it; where polkit
// refuses the sleep block, the idle block alone is kept. They also inhibit
// suspend alone with every desktop service that runs (session_inhibitors.cpp),
// leaving the screen free to blank. -d inhibits idle and suspend there and
// suspends the X server's screen saver and DPMS on $DISPLAY. -u declares user
// activity once, to the screen savers and the X server. -m (disk idle) has no
// separate meaning on Linux and is accepted. With none of -d, -i, -s, -u the
// tool behaves as with -i. What is not there is skipped.
//
// Exit status: 0 once PID has ended (also when it had already ended); 64 for a
// bad command line; 69 when nothing asked for could be taken (or everything
// held was lost); 71 for a failure of the system itself. SIGTERM, SIGINT and
// SIGHUP, whether or not they were ignored when it started, release
// everything and then end the tool by that same signal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logind_inhibitor.h"
#include "platform/tool_protocol.h"
#include "report.h"
#include "session_inhibitors.h"
#include "tool_support.h"
#include "x_screen_saver.h"

namespace {

namespace proto = platform::tool_protocol;

constexpr std::string_view kTool = "caffeinate";
// Only without pidfd (kernels before 5.3) is the watched process polled.
constexpr int kPollFallbackMs = 1000;

struct Options {
    bool display = false;
    bool idle = false;
    bool system = false;
    bool user = false;
    std::optional<pid_t> waitPid;
};

[[noreturn]] void usageError(const std::string& what) {
    tools::complain(kTool, what + " (usage: caffeinate [-d] [-i] [-m] [-s] [-u] [-w pid])");
    std::exit(proto::kExitUsage);
}

// Plain decimal digits only: a sign, 0 or an overflow would make kill() and
// pidfd_open() address process groups or the wrong process.
std::optional<pid_t> parsePid(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > INT_MAX) return std::nullopt;
    return static_cast<pid_t>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == proto::kCaffeinateDisplay) {
            options.display = true;
        } else if (arg == proto::kCaffeinateIdle) {
            options.idle = true;
        } else if (arg == proto::kCaffeinateDisk) {
            // Disk idle sleep has no separate switch on Linux.
        } else if (arg == proto::kCaffeinateSystem) {
            options.system = true;
        } else if (arg == proto::kCaffeinateUser) {
            options.user = true;
        } else if (arg == proto::kCaffeinateWait) {
            if (options.waitPid) usageError("-w given twice");
            if (i + 1 >= argc) usageError("-w needs a process id");
            options.waitPid = parsePid(argv[++i]);
            if (!options.waitPid) usageError("not a process id: " + tools::shown(argv[i]));
        } else {
            usageError("unknown argument " + tools::shown(arg));
        }
    }
    if (!options.display && !options.idle && !options.system && !options.user) {
        options.idle = true;
    }
    return options;
}

bool processGone(pid_t pid) {
    return kill(pid, 0) < 0 && errno == ESRCH;
}

class KeepAwake {
public:
    explicit KeepAwake(const Options& wanted) : options(wanted) {}

    // Takes everything asked for that the system offers. Returns false when
    // nothing at all could be done; why() then tells why.
    bool take() {
        const bool sleep = options.idle || options.system;
        if (sleep) logind.take(options.idle, options.system, report);
        const tools::Inhibition desktop = options.display ? tools::Inhibition::IdleAndSuspend
                                          : sleep         ? tools::Inhibition::Suspend
                                                          : tools::Inhibition::None;
        if (desktop != tools::Inhibition::None || options.user) session.take(desktop, options.user, report);
        if (options.display || options.user) screenSaver.take(options.display, options.user, report);
        return holds() || session.declaredActivity() || screenSaver.declaredActivity();
    }

    bool holds() const { return logind.holds() || session.holds() || screenSaver.holds(); }
    std::string why() const { return report.why(); }
    // Failures worth a word even though something else was taken; a session
    // without a bus, an X display or desktop services is not one of them.
    std::string warnings() const { return report.warningText(); }

    tools::SessionInhibitors& desktop() { return session; }
    tools::XScreenSaver& x() { return screenSaver; }

    void release() {
        screenSaver.release();
        session.release();
        logind.release();
    }

private:
    Options options;
    tools::Report report;
    tools::LogindInhibitor logind;
    tools::SessionInhibitors session;
    tools::XScreenSaver screenSaver;
};

// Fills in the poll entry for a bus and returns how long it may wait (ms, -1: no limit).
int watchBus(sd_bus* bus, pollfd& entry) {
    entry.fd = sd_bus_get_fd(bus);
    const int events = sd_bus_get_events(bus);
    entry.events = static_cast<short>(events < 0 ? POLLIN : events);
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) <= 0 || until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUsec =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    const std::uint64_t waitMs = until > nowUsec ? (until - nowUsec + 999) / 1000 : 0;
    return waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs);
}

int shorter(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

[[noreturn]] void endBySignal(int signo) {
    signal(signo, SIG_DFL);
    raise(signo);  // stays pending while blocked
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(proto::kExitSignalBase + signo);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // Blocked from the start, so a signal during setup is still answered by
    // releasing what was taken. Blocked signals are queued even where they were
    // ignored on start (a shell's background commands ignore SIGINT).
    sigset_t ending;
    sigemptyset(&ending);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signo);
    if (sigprocmask(SIG_BLOCK, &ending, nullptr) < 0) {
        tools::complain(kTool, "cannot block signals: " + tools::errnoText(errno));
        return proto::kExitOsError;
    }
    tools::Fd signals(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals) {
        tools::complain(kTool, "cannot watch signals: " + tools::errnoText(errno));
        return proto::kExitOsError;
    }
    signal(SIGPIPE, SIG_IGN);

    tools::Fd watched;
    bool pollWatched = false;
    if (options.waitPid) {
        const int fd = tools::openPidfd(*options.waitPid);
        const int err = errno;
        watched = tools::Fd(fd);
        if (!watched) {
            if (err == ESRCH) return proto::kExitOk;
            if (err != ENOSYS) {
                tools::complain(
                    kTool, "cannot watch process " + std::to_string(*options.waitPid) + ": " + tools::errnoText(err));
                return proto::kExitOsError;
            }
            if (processGone(*options.waitPid)) return proto::kExitOk;
            pollWatched = true;
        }
    }

    KeepAwake awake(options);
    if (!awake.take()) {
        awake.release();
        tools::complain(kTool, "could not keep the computer awake: " + awake.why());
        return proto::kExitUnavailable;
    }
    if (const std::string warnings = awake.warnings(); !warnings.empty()) {
        tools::complain(kTool, "going on without: " + warnings);
    }

    // Something held that goes away on its own (a bus, the X server) leaves the rest
    // held; with nothing left the tool ends, so that the program sees keep-awake end.
    auto lost = [&awake](const char* what) {
        if (!awake.holds()) {
            tools::complain(kTool, std::string(what) + " went away; nothing keeps the computer awake any more");
            return false;
        }
        tools::complain(kTool, std::string(what) + " went away; keeping the rest");
        return true;
    };

    for (;;) {
        sd_bus* session = awake.desktop().bus();
        pollfd fds[4] = {
            {signals.get(), POLLIN, 0}, {watched.get(), POLLIN, 0}, {-1, 0, 0}, {awake.x().fd(), POLLIN, 0}};
        int timeout = pollWatched ? kPollFallbackMs : -1;
        if (session != nullptr) timeout = shorter(timeout, watchBus(session, fds[2]));
        const int n = poll(fds, 4, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            tools::complain(kTool, "poll failed: " + tools::errnoText(errno));
            awake.release();
            return proto::kExitOsError;
        }

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                awake.release();
                endBySignal(static_cast<int>(info.ssi_signo));
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 || (pollWatched && processGone(*options.waitPid))) {
            awake.release();
            return proto::kExitOk;
        }
        if (session != nullptr) {
            int r = 0;
            while ((r = sd_bus_process(session, nullptr)) > 0) {
            }
            if (r < 0) {
                awake.desktop().lost();
                if (!lost("the session bus")) return proto::kExitUnavailable;
            }
        }
        if (fds[3].fd >= 0 && fds[3].revents != 0 && !awake.x().process()) {
            if (!lost("the X display")) {
                awake.release();
                return proto::kExitUnavailable;
            }
        }
    }
}
