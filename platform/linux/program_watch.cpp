// Whether a program of the person's list runs. Linux tells no unprivileged process when
// another starts or ends (the kernel's process events, the proc connector, want
// CAP_NET_ADMIN; inotify and fanotify tell of files, and nothing of /proc), so /proc is
// looked at: once at once, then every 10 s on GLib's second-aligned timer (its wake-up
// shared with any other such timer), and never while the list is empty.
//
// How a process is matched to a name N:
// - Its `comm` (/proc/PID/comm) is what the kernel took, at the process's exec, from the
//   name of the file that was run (the link's name when a link was run, the script's when a
//   `#!` script was), cut to 15 bytes. A name of at most 15 bytes matches when `comm` equals
//   it: the executable's own path (/proc/PID/exe) would miss scripts (it names the
//   interpreter) and programs run through a link (`vi` runs vim.basic), so it is not asked.
// - A longer name matches when `comm` equals its first 15 bytes and the whole name is the
//   last part of the executable's path (readable for our own user's processes; " (deleted)"
//   after a program replaced while it runs is ignored) or of one of the first three words of
//   the command line (/proc/PID/cmdline, readable for everyone's: argv[0], or the script's
//   path behind its interpreter and at most one option of the `#!` line).
// - A zombie (ended, not yet reaped) and a kernel thread never match; nor does our own
//   process.
// Every read is small and bounded (64 bytes of comm, 1 KiB of stat, 4 KiB of cmdline), of a
// regular file opened without blocking. /proc/PID/cmdline, which reads the process's memory
// (and so may wait on it), is read only for a process whose `comm` matched a long name; comm
// and stat never touch it. One look over 300 processes reads 300 comm files on the main
// thread (see scripts/measure-linux for its cost).
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/condition_watches.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/texts.h"

namespace platform::gtk {
namespace programs {
namespace {

constexpr std::size_t kCommBytes = 15;                    // TASK_COMM_LEN less its NUL
constexpr std::size_t kStatBytes = 1024;                  // a stat line is about 300 bytes
constexpr std::size_t kCmdlineBytes = 4096;               // the first three words are enough
constexpr std::size_t kCmdlineWords = 3;                  // argv[0], and a script behind its interpreter
constexpr unsigned long long kKernelThread = 0x00200000;  // PF_KTHREAD in stat's flags
constexpr const char* kDeleted = " (deleted)";

// At most `limit` bytes of a file under `folder`; nothing when it cannot be read (the
// process ended meanwhile, or is another user's and the file is not for everyone). Opened
// without blocking, so that whatever a folder other than /proc holds (a FIFO, a device) is
// never waited on; no fstat, which one look would pay for each process.
std::optional<std::string> readAt(int folder, const std::string& path, std::size_t limit) {
    Descriptor fd(::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes(limit, '\0');
    std::size_t used = 0;
    while (used < limit) {
        const ssize_t n = ::read(fd.get(), bytes.data() + used, limit - used);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

std::string lastPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A live process of a user's program: not a zombie, not a kernel thread. stat's second field
// is the name in brackets, which may itself hold ") ", so the fields are counted from the last.
bool livesInUserSpace(int proc, const std::string& pid) {
    const auto stat = readAt(proc, pid + "/stat", kStatBytes);
    if (!stat) return false;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return false;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    const char* fields = stat->c_str() + close + 1;
    char state = 0;
    unsigned long long flags = 0;
    if (std::sscanf(fields, " %c %*d %*d %*d %*d %*d %llu", &state, &flags) != 2) return false;
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    return (flags & kKernelThread) == 0;
}

bool runsLongName(int proc, const std::string& pid, const std::string& name) {
    char target[4096];
    const ssize_t n = ::readlinkat(proc, (pid + "/exe").c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        std::string exe(target, static_cast<std::size_t>(n));
        if (exe.size() > std::strlen(kDeleted) && exe.ends_with(kDeleted))
            exe.resize(exe.size() - std::strlen(kDeleted));
        if (lastPart(exe) == name) return true;
    }
    const auto cmdline = readAt(proc, pid + "/cmdline", kCmdlineBytes);
    if (!cmdline) return false;
    std::size_t begin = 0;
    for (std::size_t word = 0; word < kCmdlineWords && begin < cmdline->size(); ++word) {
        auto end = cmdline->find('\0', begin);
        if (end == std::string::npos) end = cmdline->size();
        if (lastPart(cmdline->substr(begin, end - begin)) == name) return true;
        begin = end + 1;
    }
    return false;
}

bool usable(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           name.find('\n') == std::string::npos;
}

}  // namespace

std::optional<pid_t> firstRunning(const std::string& procRoot, const std::vector<std::string>& names, pid_t ignored) {
    std::vector<std::string> wanted;
    for (const auto& name : names) {
        if (wanted.size() == kMostNames) break;
        if (usable(name)) wanted.push_back(name);
    }
    if (wanted.empty()) return std::nullopt;
    Descriptor proc(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0) return std::nullopt;
    // fdopendir takes the descriptor over; the Descriptor keeps its own copy for openat.
    DIR* folder = ::fdopendir(::dup(proc.get()));
    if (!folder) return std::nullopt;
    std::optional<pid_t> found;
    while (!found) {
        const dirent* entry = ::readdir(folder);
        if (!entry) break;
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const long number = std::strtol(pid.c_str(), nullptr, 10);
        if (number <= 0 || number == ignored) continue;
        auto comm = readAt(proc.get(), pid + "/comm", 64);
        if (!comm) continue;
        if (!comm->empty() && comm->back() == '\n') comm->pop_back();
        for (const auto& name : wanted) {
            if (*comm != name.substr(0, kCommBytes)) continue;
            if (!livesInUserSpace(proc.get(), pid)) break;
            if (name.size() <= kCommBytes || runsLongName(proc.get(), pid, name)) {
                found = static_cast<pid_t>(number);
                break;
            }
        }
    }
    ::closedir(folder);
    return found;
}

}  // namespace programs

namespace {

constexpr guint kLookEverySeconds = 10;

class ProgramWatch final : public ConditionWatch {
public:
    explicit ProgramWatch(std::vector<std::string> names) : names_(std::move(names)), link_(this) {}

    ~ProgramWatch() override {
        if (first_) g_source_remove(first_);
        if (timer_) g_source_remove(timer_);
    }

    void watch(Observer observer) override {
        reports_.setObserver(std::move(observer));
        if (started_) return;
        started_ = true;
        // The first look comes from the main loop, never from inside this call.
        first_ = g_idle_add_full(G_PRIORITY_DEFAULT, onFirstLook, link_.hold(), Link::release);
    }

private:
    using Link = WatchLink<ProgramWatch>;

    static gboolean onFirstLook(gpointer holder) {
        ProgramWatch* self = Link::target(holder);
        if (!self) return G_SOURCE_REMOVE;
        self->first_ = 0;
        if (!self->names_.empty())
            self->timer_ = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kLookEverySeconds, onLook, self->link_.hold(),
                                                      Link::release);
        self->look();
        return G_SOURCE_REMOVE;
    }

    static gboolean onLook(gpointer holder) {
        if (ProgramWatch* self = Link::target(holder)) self->look();
        return G_SOURCE_CONTINUE;
    }

    // Last in each callback: the observer may end this watch.
    void look() { reports_.report(programs::firstRunning("/proc", names_, ::getpid()).has_value()); }

    std::vector<std::string> names_;
    ConditionReports reports_;
    Link link_;
    bool started_ = false;
    guint first_ = 0;
    guint timer_ = 0;
};

}  // namespace

std::shared_ptr<ConditionWatch> newProgramWatch(std::vector<std::string> names) {
    return std::make_shared<ProgramWatch>(std::move(names));
}

std::optional<std::string> whyNoPrograms() {
    // Where /proc is not mounted no running program can be seen.
    if (::access("/proc/self/comm", R_OK) == 0) return std::nullopt;
    return std::string(texts::kNoProgramsHere);
}

}  // namespace platform::gtk
