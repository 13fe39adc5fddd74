// caffeinate: keeps the computer awake until a process ends or a signal comes.
//
//   caffeinate [-d] [-i] [-m] [-s] [-u] [-w PID]
//
// -i and -s take a systemd-logind "block" inhibitor (idle and sleep), held for
// as long as its descriptor is open, so even SIGKILL releases it. -d inhibits
// idle and suspend in the desktop session (GNOME's session manager and the
// freedesktop screen saver interface, whichever run). -u declares user activity
// once. -m (disk idle) has no separate meaning on Linux and is accepted. With
// none of -d, -i, -s, -u the tool behaves as with -i.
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

#include "platform/tool_protocol.h"
#include "tool_support.hpp"

namespace {

namespace proto = platform::tool_protocol;

constexpr std::string_view kTool = "caffeinate";
constexpr const char* kWho = "Zanbaruq";
constexpr const char* kWhy = "Zanbaruq keeps the computer awake";
// Calls to desktop services are bounded so that a hung service cannot keep the
// tool from starting or from ending.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
constexpr std::uint64_t kReleaseTimeoutUsec = 2'000'000;
// Only without pidfd (kernels before 5.3) is the watched process polled.
constexpr int kPollFallbackMs = 1000;

// GNOME session manager inhibit flags.
constexpr std::uint32_t kGnomeInhibitSuspend = 4;
constexpr std::uint32_t kGnomeInhibitIdle = 8;

struct Options {
    bool display = false;
    bool idle = false;
    bool system = false;
    bool user = false;
    std::optional<pid_t> waitPid;
};

[[noreturn]] void usageError(const std::string& what) {
    zb::complain(kTool, what + " (usage: caffeinate [-d] [-i] [-m] [-s] [-u] [-w pid])");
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
            if (!options.waitPid) usageError("not a process id: " + zb::shown(argv[i]));
        } else {
            usageError("unknown argument " + zb::shown(arg));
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

bool isAbsentService(const zb::BusError& error) {
    return error.hasName(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.hasName(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

class KeepAwake {
public:
    explicit KeepAwake(const Options& wanted) : options(wanted) {}

    // Takes everything asked for that the system offers. Returns false when
    // nothing at all could be done; reasons() then tells why.
    bool take() {
        if (options.idle || options.system) takeLogind();
        if (options.display || options.user) takeSession();
        return logindLock || gnomeCookie || screensaverCookie || activityDeclared;
    }

    std::string reasons() const {
        const std::string all = joined(allReasons);
        return all.empty() ? "no service offers it" : all;
    }

    // Failures worth a word even though something else was taken; a session
    // without a bus or without desktop services is not one of them.
    std::string warnings() const { return joined(allWarnings); }

    sd_bus* sessionBus() const { return session.get(); }
    bool holdsLogindLock() const { return static_cast<bool>(logindLock); }

    // The desktop services forget an inhibition when our connection closes, so
    // losing the session bus loses those inhibitions but nothing else.
    void sessionLost() {
        session.reset();
        gnomeCookie.reset();
        screensaverCookie.reset();
    }

    void release() {
        if (session) {
            zb::BusError error;
            zb::Message reply;
            if (screensaverCookie) {
                zb::callMethod(session.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "UnInhibit", kReleaseTimeoutUsec, false, error, reply,
                               "u", *screensaverCookie);
            }
            if (gnomeCookie) {
                zb::BusError gnomeError;
                zb::callMethod(session.get(), "org.gnome.SessionManager", "/org/gnome/SessionManager",
                               "org.gnome.SessionManager", "Uninhibit", kReleaseTimeoutUsec, false, gnomeError, reply,
                               "u", *gnomeCookie);
            }
        }
        sessionLost();
        logindLock.reset();
    }

private:
    static std::string joined(const std::vector<std::string>& parts) {
        std::string all;
        for (const auto& part : parts) {
            if (!all.empty()) all += "; ";
            all += part;
        }
        return all;
    }

    void failed(std::string reason, bool warn = true) {
        if (warn) allWarnings.push_back(reason);
        allReasons.push_back(std::move(reason));
    }

    void takeLogind() {
        std::string what;
        if (options.idle) what = "idle";
        if (options.system) what += what.empty() ? "sleep" : ":sleep";

        sd_bus* raw = nullptr;
        int r = sd_bus_open_system(&raw);
        zb::Bus bus(raw);
        if (r < 0) {
            failed("system bus: " + zb::errnoText(r));
            return;
        }
        zb::BusError error;
        zb::Message reply;
        r = zb::callMethod(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", kCallTimeoutUsec, true, error, reply, "ssss",
                           what.c_str(), kWho, kWhy, "block");
        if (r < 0) {
            failed("systemd-logind: " + error.text(r));
            return;
        }
        int fd = -1;
        r = sd_bus_message_read(reply.get(), "h", &fd);
        if (r < 0) {
            failed("systemd-logind: bad reply: " + zb::errnoText(r));
            return;
        }
        // The reply owns its descriptor; the lock lives as long as our copy.
        logindLock = zb::Fd(fcntl(fd, F_DUPFD_CLOEXEC, 3));
        if (!logindLock) failed("systemd-logind: " + zb::errnoText(errno));
    }

    void takeSession() {
        sd_bus* raw = nullptr;
        int r = sd_bus_open_user(&raw);
        session.reset(raw);
        if (r < 0) {
            session.reset();
            failed("session bus: " + zb::errnoText(r), false);
            return;
        }
        if (options.display) {
            zb::BusError error;
            zb::Message reply;
            r = zb::callMethod(session.get(), "org.gnome.SessionManager", "/org/gnome/SessionManager",
                               "org.gnome.SessionManager", "Inhibit", kCallTimeoutUsec, false, error, reply, "susu",
                               kWho, std::uint32_t{0}, kWhy, kGnomeInhibitIdle | kGnomeInhibitSuspend);
            std::uint32_t cookie = 0;
            if (r >= 0 && (r = sd_bus_message_read(reply.get(), "u", &cookie)) >= 0) {
                gnomeCookie = cookie;
            } else if (!isAbsentService(error)) {
                failed("GNOME session manager: " + error.text(r));
            }

            zb::BusError ssError;
            zb::Message ssReply;
            r = zb::callMethod(session.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "Inhibit", kCallTimeoutUsec, false, ssError, ssReply,
                               "ss", kWho, kWhy);
            if (r >= 0 && (r = sd_bus_message_read(ssReply.get(), "u", &cookie)) >= 0) {
                screensaverCookie = cookie;
            } else if (!isAbsentService(ssError)) {
                failed("screen saver: " + ssError.text(r));
            }
        }
        if (options.user) {
            zb::BusError error;
            zb::Message reply;
            r = zb::callMethod(session.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "SimulateUserActivity", kCallTimeoutUsec, false, error,
                               reply, "");
            if (r >= 0) {
                activityDeclared = true;
            } else if (!isAbsentService(error)) {
                failed("user activity: " + error.text(r));
            }
        }
        if (!gnomeCookie && !screensaverCookie) {
            // Nothing in the session depends on this connection staying open.
            session.reset();
        }
    }

    Options options;
    zb::Fd logindLock;
    zb::Bus session;
    std::optional<std::uint32_t> gnomeCookie;
    std::optional<std::uint32_t> screensaverCookie;
    bool activityDeclared = false;
    std::vector<std::string> allReasons;
    std::vector<std::string> allWarnings;
};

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
        zb::complain(kTool, "cannot block signals: " + zb::errnoText(errno));
        return proto::kExitOsError;
    }
    zb::Fd signals(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals) {
        zb::complain(kTool, "cannot watch signals: " + zb::errnoText(errno));
        return proto::kExitOsError;
    }
    signal(SIGPIPE, SIG_IGN);

    zb::Fd watched;
    bool pollWatched = false;
    if (options.waitPid) {
        const int fd = zb::openPidfd(*options.waitPid);
        const int err = errno;
        watched = zb::Fd(fd);
        if (!watched) {
            if (err == ESRCH) return proto::kExitOk;
            if (err != ENOSYS) {
                zb::complain(kTool,
                             "cannot watch process " + std::to_string(*options.waitPid) + ": " + zb::errnoText(err));
                return proto::kExitOsError;
            }
            if (processGone(*options.waitPid)) return proto::kExitOk;
            pollWatched = true;
        }
    }

    KeepAwake awake(options);
    if (!awake.take()) {
        awake.release();
        zb::complain(kTool, "could not keep the computer awake: " + awake.reasons());
        return proto::kExitUnavailable;
    }
    if (const std::string warnings = awake.warnings(); !warnings.empty()) {
        zb::complain(kTool, "going on without: " + warnings);
    }

    for (;;) {
        sd_bus* session = awake.sessionBus();
        pollfd fds[3] = {{signals.get(), POLLIN, 0}, {watched.get(), POLLIN, 0}, {-1, 0, 0}};
        int timeout = pollWatched ? kPollFallbackMs : -1;
        if (session != nullptr) {
            fds[2].fd = sd_bus_get_fd(session);
            const int events = sd_bus_get_events(session);
            fds[2].events = static_cast<short>(events < 0 ? POLLIN : events);
            std::uint64_t until = 0;
            if (sd_bus_get_timeout(session, &until) > 0 && until != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUsec =
                    static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
                const std::uint64_t waitMs = until > nowUsec ? (until - nowUsec + 999) / 1000 : 0;
                const int busTimeout = waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs);
                timeout = timeout < 0 ? busTimeout : std::min(timeout, busTimeout);
            }
        }
        const int n = poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            zb::complain(kTool, "poll failed: " + zb::errnoText(errno));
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
                awake.sessionLost();
                if (!awake.holdsLogindLock()) {
                    zb::complain(kTool, "the session bus went away; nothing keeps the computer awake any more");
                    return proto::kExitUnavailable;
                }
                zb::complain(kTool, "the session bus went away; keeping only the systemd-logind lock");
            }
        }
    }
}
