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

#include "tool_support.hpp"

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

namespace {

constexpr std::string_view kTool = "caffeinate";
constexpr const char* kWho = "Zanbaruq";
constexpr const char* kWhy = "Zanbaruq keeps the computer awake";
constexpr int kExitUsage = 64;
constexpr int kExitUnavailable = 69;
constexpr int kExitOsError = 71;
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
  std::optional<pid_t> wait_pid;
};

[[noreturn]] void usage_error(const std::string& what) {
  zb::complain(kTool, what + " (usage: caffeinate [-d] [-i] [-m] [-s] [-u] [-w pid])");
  std::exit(kExitUsage);
}

// Plain decimal digits only: a sign, 0 or an overflow would make kill() and
// pidfd_open() address process groups or the wrong process.
std::optional<pid_t> parse_pid(std::string_view text) {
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
    if (arg == "-d") {
      options.display = true;
    } else if (arg == "-i") {
      options.idle = true;
    } else if (arg == "-m") {
      // Disk idle sleep has no separate switch on Linux.
    } else if (arg == "-s") {
      options.system = true;
    } else if (arg == "-u") {
      options.user = true;
    } else if (arg == "-w") {
      if (options.wait_pid) usage_error("-w given twice");
      if (i + 1 >= argc) usage_error("-w needs a process id");
      options.wait_pid = parse_pid(argv[++i]);
      if (!options.wait_pid) usage_error("not a process id: " + zb::shown(argv[i]));
    } else {
      usage_error("unknown argument " + zb::shown(arg));
    }
  }
  if (!options.display && !options.idle && !options.system && !options.user) {
    options.idle = true;
  }
  return options;
}

bool process_gone(pid_t pid) { return kill(pid, 0) < 0 && errno == ESRCH; }

bool is_absent_service(const zb::BusError& error) {
  return error.has_name(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.has_name(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

class KeepAwake {
 public:
  explicit KeepAwake(const Options& options) : options_(options) {}

  // Takes everything asked for that the system offers. Returns false when
  // nothing at all could be done; reasons() then tells why.
  bool take() {
    if (options_.idle || options_.system) take_logind();
    if (options_.display || options_.user) take_session();
    return logind_fd_ || gnome_cookie_ || screensaver_cookie_ || activity_declared_;
  }

  std::string reasons() const {
    const std::string all = joined(reasons_);
    return all.empty() ? "no service offers it" : all;
  }

  // Failures worth a word even though something else was taken; a session
  // without a bus or without desktop services is not one of them.
  std::string warnings() const { return joined(warnings_); }

  sd_bus* session_bus() const { return session_.get(); }
  bool holds_logind_lock() const { return static_cast<bool>(logind_fd_); }

  // The desktop services forget an inhibition when our connection closes, so
  // losing the session bus loses those inhibitions but nothing else.
  void session_lost() {
    session_.reset();
    gnome_cookie_.reset();
    screensaver_cookie_.reset();
  }

  void release() {
    if (session_) {
      zb::BusError error;
      zb::Message reply;
      if (screensaver_cookie_) {
        zb::call_method(session_.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                        "org.freedesktop.ScreenSaver", "UnInhibit", kReleaseTimeoutUsec, false, error,
                        reply, "u", *screensaver_cookie_);
      }
      if (gnome_cookie_) {
        zb::BusError gnome_error;
        zb::call_method(session_.get(), "org.gnome.SessionManager", "/org/gnome/SessionManager",
                        "org.gnome.SessionManager", "Uninhibit", kReleaseTimeoutUsec, false, gnome_error,
                        reply, "u", *gnome_cookie_);
      }
    }
    session_lost();
    logind_fd_.reset();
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
    if (warn) warnings_.push_back(reason);
    reasons_.push_back(std::move(reason));
  }

  void take_logind() {
    std::string what;
    if (options_.idle) what = "idle";
    if (options_.system) what += what.empty() ? "sleep" : ":sleep";

    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    zb::Bus bus(raw);
    if (r < 0) {
      failed("system bus: " + zb::errno_text(r));
      return;
    }
    zb::BusError error;
    zb::Message reply;
    r = zb::call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager", "Inhibit", kCallTimeoutUsec, true, error, reply,
                        "ssss", what.c_str(), kWho, kWhy, "block");
    if (r < 0) {
      failed("systemd-logind: " + error.text(r));
      return;
    }
    int fd = -1;
    r = sd_bus_message_read(reply.get(), "h", &fd);
    if (r < 0) {
      failed("systemd-logind: bad reply: " + zb::errno_text(r));
      return;
    }
    // The reply owns its descriptor; the lock lives as long as our copy.
    logind_fd_ = zb::Fd(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!logind_fd_) failed("systemd-logind: " + zb::errno_text(errno));
  }

  void take_session() {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_user(&raw);
    session_.reset(raw);
    if (r < 0) {
      session_.reset();
      failed("session bus: " + zb::errno_text(r), false);
      return;
    }
    if (options_.display) {
      zb::BusError error;
      zb::Message reply;
      r = zb::call_method(session_.get(), "org.gnome.SessionManager", "/org/gnome/SessionManager",
                          "org.gnome.SessionManager", "Inhibit", kCallTimeoutUsec, false, error, reply,
                          "susu", kWho, std::uint32_t{0}, kWhy, kGnomeInhibitIdle | kGnomeInhibitSuspend);
      std::uint32_t cookie = 0;
      if (r >= 0 && (r = sd_bus_message_read(reply.get(), "u", &cookie)) >= 0) {
        gnome_cookie_ = cookie;
      } else if (!is_absent_service(error)) {
        failed("GNOME session manager: " + error.text(r));
      }

      zb::BusError ss_error;
      zb::Message ss_reply;
      r = zb::call_method(session_.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                          "org.freedesktop.ScreenSaver", "Inhibit", kCallTimeoutUsec, false, ss_error,
                          ss_reply, "ss", kWho, kWhy);
      if (r >= 0 && (r = sd_bus_message_read(ss_reply.get(), "u", &cookie)) >= 0) {
        screensaver_cookie_ = cookie;
      } else if (!is_absent_service(ss_error)) {
        failed("screen saver: " + ss_error.text(r));
      }
    }
    if (options_.user) {
      zb::BusError error;
      zb::Message reply;
      r = zb::call_method(session_.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                          "org.freedesktop.ScreenSaver", "SimulateUserActivity", kCallTimeoutUsec, false,
                          error, reply, "");
      if (r >= 0) {
        activity_declared_ = true;
      } else if (!is_absent_service(error)) {
        failed("user activity: " + error.text(r));
      }
    }
    if (!gnome_cookie_ && !screensaver_cookie_) {
      // Nothing in the session depends on this connection staying open.
      session_.reset();
    }
  }

  Options options_;
  zb::Fd logind_fd_;
  zb::Bus session_;
  std::optional<std::uint32_t> gnome_cookie_;
  std::optional<std::uint32_t> screensaver_cookie_;
  bool activity_declared_ = false;
  std::vector<std::string> reasons_;
  std::vector<std::string> warnings_;
};

[[noreturn]] void end_by_signal(int signo) {
  signal(signo, SIG_DFL);
  raise(signo);  // stays pending while blocked
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + signo);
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
    zb::complain(kTool, "cannot block signals: " + zb::errno_text(errno));
    return kExitOsError;
  }
  zb::Fd signals(signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals) {
    zb::complain(kTool, "cannot watch signals: " + zb::errno_text(errno));
    return kExitOsError;
  }
  signal(SIGPIPE, SIG_IGN);

  zb::Fd watched;
  bool poll_watched = false;
  if (options.wait_pid) {
    const int fd = zb::open_pidfd(*options.wait_pid);
    const int err = errno;
    watched = zb::Fd(fd);
    if (!watched) {
      if (err == ESRCH) return 0;
      if (err != ENOSYS) {
        zb::complain(kTool, "cannot watch process " + std::to_string(*options.wait_pid) + ": " +
                                zb::errno_text(err));
        return kExitOsError;
      }
      if (process_gone(*options.wait_pid)) return 0;
      poll_watched = true;
    }
  }

  KeepAwake awake(options);
  if (!awake.take()) {
    awake.release();
    zb::complain(kTool, "could not keep the computer awake: " + awake.reasons());
    return kExitUnavailable;
  }
  if (const std::string warnings = awake.warnings(); !warnings.empty()) {
    zb::complain(kTool, "going on without: " + warnings);
  }

  for (;;) {
    sd_bus* session = awake.session_bus();
    pollfd fds[3] = {{signals.get(), POLLIN, 0}, {watched.get(), POLLIN, 0}, {-1, 0, 0}};
    int timeout = poll_watched ? kPollFallbackMs : -1;
    if (session != nullptr) {
      fds[2].fd = sd_bus_get_fd(session);
      const int events = sd_bus_get_events(session);
      fds[2].events = static_cast<short>(events < 0 ? POLLIN : events);
      std::uint64_t until = 0;
      if (sd_bus_get_timeout(session, &until) > 0 && until != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t now_usec =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
        const std::uint64_t wait_ms = until > now_usec ? (until - now_usec + 999) / 1000 : 0;
        const int bus_timeout = wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms);
        timeout = timeout < 0 ? bus_timeout : std::min(timeout, bus_timeout);
      }
    }
    const int n = poll(fds, 3, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      zb::complain(kTool, "poll failed: " + zb::errno_text(errno));
      awake.release();
      return kExitOsError;
    }

    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        awake.release();
        end_by_signal(static_cast<int>(info.ssi_signo));
      }
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ||
        (poll_watched && process_gone(*options.wait_pid))) {
      awake.release();
      return 0;
    }
    if (session != nullptr) {
      int r = 0;
      while ((r = sd_bus_process(session, nullptr)) > 0) {
      }
      if (r < 0) {
        awake.session_lost();
        if (!awake.holds_logind_lock()) {
          zb::complain(kTool, "the session bus went away; nothing keeps the computer awake any more");
          return kExitUnavailable;
        }
        zb::complain(kTool, "the session bus went away; keeping only the systemd-logind lock");
      }
    }
  }
}
