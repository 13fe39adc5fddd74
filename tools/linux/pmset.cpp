// pmset: reads and switches the system-wide sleep-disable setting.
//
//   pmset [--root DIR] -g
//   pmset [--root DIR] -a disablesleep 0|1
//
// The setting is a pair of drop-ins of our own: one makes systemd-logind ignore
// the lid and idle, the other makes systemd-sleep refuse every kind of sleep.
// "-g" reports 1 exactly when both are present; anyone may ask. Switching needs
// root: the program goes through pkexec and the polkit action
// org.zanbaruq.pmset, and pkexec checks no arguments, so this tool accepts
// nothing but the two command lines above. systemd-sleep reads its drop-ins at
// each sleep; systemd-logind is sent SIGHUP to reload, but only once the
// owner of its bus name has been checked to really be systemd-logind.
//
// --root DIR puts the drop-ins below DIR instead of /, for tests. It is refused
// under pkexec, and with it systemd-logind is asked to reload only over a bus
// given in DBUS_SYSTEM_BUS_ADDRESS, so a test never reaches the machine's own.
//
// Exit status:
//   0  done; also when no systemd-logind runs (it reads the drop-ins at start)
//   1  the drop-ins could not be read, written or removed; a failed switch-on
//      is undone, so sleep stays allowed
//   2  the drop-ins were changed, but systemd-logind could not be asked to
//      reload (its bus name's owner failed the check, or the signal failed):
//      sleep already follows the change, the lid only from logind's next start
//   64 bad command line
//   77 not permitted: not root, or --root under pkexec

#include "tool_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kTool = "pmset";
constexpr int kExitFailed = 1;
constexpr int kExitNotReloaded = 2;
constexpr int kExitUsage = 64;
constexpr int kExitNoPermission = 77;
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
constexpr std::string_view kLogindName = "systemd-logind";

struct DropIn {
  const char* dir;  // below the root
  const char* content;
};

constexpr const char* kFileName = "zanbaruq.conf";

constexpr DropIn kLogindDropIn{
    "etc/systemd/logind.conf.d",
    "# Written by Zanbaruq while sleep is disabled; removed when it is enabled again.\n"
    "[Login]\n"
    "HandleLidSwitch=ignore\n"
    "HandleLidSwitchExternalPower=ignore\n"
    "HandleLidSwitchDocked=ignore\n"
    "IdleAction=ignore\n"};

constexpr DropIn kSleepDropIn{
    "etc/systemd/sleep.conf.d",
    "# Written by Zanbaruq while sleep is disabled; removed when it is enabled again.\n"
    "[Sleep]\n"
    "AllowSuspend=no\n"
    "AllowHibernation=no\n"
    "AllowSuspendThenHibernate=no\n"
    "AllowHybridSleep=no\n"};

constexpr DropIn kDropIns[] = {kLogindDropIn, kSleepDropIn};

struct Command {
  std::optional<std::string> test_root;
  bool query = false;
  bool disable = false;
};

[[noreturn]] void usage_error(const std::string& what) {
  zb::complain(kTool, what + " (usage: pmset -g | pmset -a disablesleep 0|1)");
  std::exit(kExitUsage);
}

Command parse(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Command command;
  std::size_t first = 0;
  if (!args.empty() && args[0] == "--root") {
    if (args.size() < 2) usage_error("--root needs a folder");
    command.test_root = std::string(args[1]);
    first = 2;
  }
  const std::vector<std::string_view> rest(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  if (rest.size() == 1 && rest[0] == "-g") {
    command.query = true;
  } else if (rest.size() == 3 && rest[0] == "-a" && rest[1] == "disablesleep" &&
             (rest[2] == "0" || rest[2] == "1")) {
    command.disable = rest[2] == "1";
  } else {
    usage_error(rest.empty() ? std::string("nothing to do") : "unsupported arguments starting at " + zb::shown(rest[0]));
  }
  return command;
}

// The test root must be a real folder given by its absolute path: a symlink
// could be redirected between the check and the writes.
void check_test_root(const std::string& root) {
  if (std::getenv("PKEXEC_UID") != nullptr) {
    zb::complain(kTool, "--root is for tests and is refused under pkexec");
    std::exit(kExitNoPermission);
  }
  struct stat st {};
  if (root.empty() || root[0] != '/' || lstat(root.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
    usage_error("--root needs the absolute path of an existing folder, not " + zb::shown(root));
  }
}

std::string dir_path(const std::string& root, const DropIn& drop_in) {
  return root + "/" + drop_in.dir;
}

std::string file_path(const std::string& root, const DropIn& drop_in) {
  return dir_path(root, drop_in) + "/" + kFileName;
}

// Present means a regular file of that name; anything unreadable is an error.
std::optional<bool> present(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  zb::complain(kTool, "cannot read " + path + ": " + zb::errno_text(errno));
  return std::nullopt;
}

int query(const std::string& root) {
  bool all = true;
  for (const auto& drop_in : kDropIns) {
    const auto here = present(file_path(root, drop_in));
    if (!here) return kExitFailed;
    all = all && *here;
  }
  std::fputs("System-wide power settings:\n", stdout);
  std::fputs(all ? " SleepDisabled\t\t1\n" : " SleepDisabled\t\t0\n", stdout);
  return std::fflush(stdout) == 0 ? 0 : kExitFailed;
}

bool fail(const std::string& what, int err) {
  zb::complain(kTool, what + ": " + zb::errno_text(err));
  return false;
}

bool sync_dir(const std::string& dir) {
  zb::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail("cannot open " + dir, errno);
  if (fsync(fd.get()) < 0) return fail("cannot sync " + dir, errno);
  return true;
}

// Creates the missing folders of the drop-in's path below the root.
bool ensure_dir(const std::string& root, const DropIn& drop_in) {
  std::string path = root;
  std::string_view rest = drop_in.dir;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    path += "/";
    path += rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (mkdir(path.c_str(), 0755) < 0 && errno != EEXIST) return fail("cannot create " + path, errno);
    struct stat st {};
    if (stat(path.c_str(), &st) < 0) return fail("cannot read " + path, errno);
    if (!S_ISDIR(st.st_mode)) return fail("cannot use " + path, ENOTDIR);
  }
  return true;
}

// Readers see the old file or the whole new one, never a part, also after a
// crash or power loss: write a temporary file beside it, sync, rename, sync.
bool write_drop_in(const std::string& root, const DropIn& drop_in) {
  if (!ensure_dir(root, drop_in)) return false;
  const std::string dir = dir_path(root, drop_in);
  const std::string target = file_path(root, drop_in);
  std::string temp = dir + "/." + kFileName + ".XXXXXX";
  zb::Fd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return fail("cannot create a file in " + dir, errno);

  const std::string_view content = drop_in.content;
  bool ok = fchmod(fd.get(), 0644) == 0 || fail("cannot set the mode of " + temp, errno);
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t n = write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = fail("cannot write " + temp, errno);
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && (fsync(fd.get()) == 0 || fail("cannot sync " + temp, errno));
  const int closed = close(fd.release());
  if (ok && closed < 0) ok = fail("cannot write " + temp, errno);
  ok = ok && (rename(temp.c_str(), target.c_str()) == 0 || fail("cannot replace " + target, errno));
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  return sync_dir(dir);
}

bool remove_drop_in(const std::string& root, const DropIn& drop_in) {
  const std::string target = file_path(root, drop_in);
  if (unlink(target.c_str()) < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return fail("cannot remove " + target, errno);
  }
  return sync_dir(dir_path(root, drop_in));
}

int change(const std::string& root, bool disable) {
  if (disable) {
    for (const auto& drop_in : kDropIns) {
      if (!write_drop_in(root, drop_in)) {
        // Half a setting would leave the lid ignored while sleep still works,
        // or the reverse; undo so the setting stays plainly off.
        for (const auto& undo : kDropIns) remove_drop_in(root, undo);
        zb::complain(kTool, "sleep stays enabled");
        return kExitFailed;
      }
    }
    return 0;
  }
  bool ok = true;
  for (const auto& drop_in : kDropIns) ok = remove_drop_in(root, drop_in) && ok;
  return ok ? 0 : kExitFailed;
}

int send_signal(const zb::Fd& pidfd, pid_t pid, int signo) {
#ifdef SYS_pidfd_send_signal
  if (pidfd) return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd.get(), signo, nullptr, 0));
#else
  (void)pidfd;
#endif
  return kill(pid, signo);
}

std::string read_line_file(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    char buf[64];
    if (std::fgets(buf, sizeof buf, f) != nullptr) text = buf;
    std::fclose(f);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string exe_name(pid_t pid) {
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

// Both the name the kernel shows and the file it runs must be systemd-logind;
// a process can rename itself, but cannot change the file it was started from.
bool is_systemd_logind(pid_t pid) {
  return read_line_file("/proc/" + std::to_string(pid) + "/comm") == kLogindName && exe_name(pid) == kLogindName;
}

int reload_logind(bool test_root) {
  if (test_root && std::getenv("DBUS_SYSTEM_BUS_ADDRESS") == nullptr) {
    zb::complain(kTool, "test root without DBUS_SYSTEM_BUS_ADDRESS: systemd-logind not asked to reload");
    return 0;
  }
  constexpr const char* kNotRunning = "systemd-logind is not running; it reads the setting when it starts";
  sd_bus* raw = nullptr;
  int r = sd_bus_open_system(&raw);
  zb::Bus bus(raw);
  if (r < 0) {
    zb::complain(kTool, std::string(kNotRunning) + " (no system bus: " + zb::errno_text(r) + ")");
    return 0;
  }

  zb::BusError error;
  zb::Message reply;
  r = zb::call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetNameOwner", kCallTimeoutUsec, false, error, reply, "s", "org.freedesktop.login1");
  if (r < 0 && error.has_name(SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    zb::complain(kTool, kNotRunning);
    return 0;
  }
  const char* owner = nullptr;
  if (r < 0 || (r = sd_bus_message_read(reply.get(), "s", &owner)) < 0) {
    zb::complain(kTool, "cannot find systemd-logind: " + error.text(r));
    return kExitNotReloaded;
  }
  const std::string unique(owner);
  zb::BusError pid_error;
  r = zb::call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", kCallTimeoutUsec, false, pid_error, reply, "s",
                      unique.c_str());
  std::uint32_t pid = 0;
  if (r < 0 || (r = sd_bus_message_read(reply.get(), "u", &pid)) < 0 || pid < 1 || pid > INT32_MAX) {
    zb::complain(kTool, "cannot find the process of systemd-logind: " + pid_error.text(r < 0 ? r : EINVAL));
    return kExitNotReloaded;
  }

  // Held from before the check until the signal, so that a process that ends
  // meanwhile cannot have its number taken over by another one we would hit.
  const auto process = static_cast<pid_t>(pid);
  zb::Fd pidfd(zb::open_pidfd(process));
  if (!pidfd && errno != ENOSYS) {
    zb::complain(kTool, "cannot reach systemd-logind (process " + std::to_string(pid) +
                            "): " + zb::errno_text(errno));
    return kExitNotReloaded;
  }
  if (!is_systemd_logind(process)) {
    zb::complain(kTool, "not signalling process " + std::to_string(pid) +
                            ", the owner of org.freedesktop.login1: it is not systemd-logind");
    return kExitNotReloaded;
  }
  if (send_signal(pidfd, process, SIGHUP) < 0) {
    zb::complain(kTool, "cannot ask systemd-logind to reload: " + zb::errno_text(errno));
    return kExitNotReloaded;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Command command = parse(argc, argv);
  umask(022);
  if (command.test_root) {
    check_test_root(*command.test_root);
  } else if (std::getenv("PKEXEC_UID") != nullptr) {
    // pkexec already clears the environment; a bus address must never be
    // taken from the user who asked.
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  const std::string root = command.test_root.value_or("");

  if (command.query) return query(root);

  if (geteuid() != 0) {
    zb::complain(kTool, "changing the sleep setting needs root");
    return kExitNoPermission;
  }
  const int changed = change(root, command.disable);
  if (changed != 0) return changed;
  return reload_logind(command.test_root.has_value());
}
