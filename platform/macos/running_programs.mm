// Command-line programs (rsync, make) are not NSRunningApplications: only the process table
// lists them. An executable's path names it in full; where the path cannot be read (another
// user's process), the kernel's copy of its name does, which is cut at 32 bytes.
#include "platform/macos/running_programs.h"

#include <libproc.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace platform::mac {
namespace {

// Room for processes started between counting and listing.
constexpr int kSparePids = 64;
// proc_name's longest name and its terminating NUL.
constexpr std::size_t kNameBytes = 2 * MAXCOMLEN + 1;

std::string executableName(int pid) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    if (proc_pidpath(pid, path, sizeof path) > 0) {
        const std::string_view full(path);
        const auto slash = full.rfind('/');
        return std::string(slash == std::string_view::npos ? full : full.substr(slash + 1));
    }
    char name[kNameBytes];
    if (proc_name(pid, name, sizeof name) > 0) return std::string(name);
    return std::string();
}

}  // namespace

std::optional<bool> anyProgramRunning(const std::vector<std::string>& names) {
    if (names.empty()) return false;
    const int counted = proc_listallpids(nullptr, 0);
    if (counted <= 0) return std::nullopt;
    std::vector<int> pids(static_cast<std::size_t>(counted + kSparePids), 0);
    const int listed = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(int)));
    if (listed <= 0) return std::nullopt;
    pids.resize(std::min(pids.size(), static_cast<std::size_t>(listed)));
    const int self = getpid();
    for (const int pid : pids) {
        if (pid <= 0 || pid == self) continue;
        const std::string name = executableName(pid);
        if (!name.empty() && std::find(names.begin(), names.end(), name) != names.end()) return true;
    }
    return false;
}

}  // namespace platform::mac
