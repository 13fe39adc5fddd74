#pragma once
// The files that make up the sleep-disable setting, and the file work pmset does on them.
//
// The setting is two drop-ins of ours in /run: one makes systemd-logind ignore the lid and idle,
// the other makes systemd-sleep refuse suspend. /run is emptied at boot, so no crash
// can leave a machine that never sleeps. Earlier versions wrote the same files to /etc; those are
// still read and removed. Every folder below the root is entered without following a symlink,
// and files are replaced atomically, so neither a link nor a crash can send a write elsewhere.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tool_support.h"

namespace tools::dropins {

struct DropIn {
    std::string_view folder;   // below the root, without a leading slash
    std::string_view content;  // what we write there
};

inline constexpr std::string_view kFileName = "zanbaruq.conf";

inline constexpr std::string_view kLogindContent =
    "# Written by Zanbaruq while sleep is disabled; removed when it is enabled again.\n"
    "[Login]\n"
    "HandleLidSwitch=ignore\n"
    "HandleLidSwitchExternalPower=ignore\n"
    "HandleLidSwitchDocked=ignore\n"
    "IdleAction=ignore\n";

// Suspend, and suspend-then-hibernate, which starts with one, are refused. Hibernation and hybrid
// sleep are not: they are what the critical-battery action asks for (else a power-off), so that a
// laptop left on battery with its lid shut still saves its session. Hibernation is left to the
// system's own setting (allowed unless an administrator said otherwise); hybrid sleep must be
// allowed by name, as AllowSuspend=no alone would forbid it too.
inline constexpr std::string_view kSleepContent =
    "# Written by Zanbaruq while sleep is disabled; removed when it is enabled again.\n"
    "# Hibernation and hybrid sleep stay possible for the critical-battery action.\n"
    "[Sleep]\n"
    "AllowSuspend=no\n"
    "AllowSuspendThenHibernate=no\n"
    "AllowHybridSleep=yes\n";

inline constexpr DropIn kLogind{"run/systemd/logind.conf.d", kLogindContent};
inline constexpr DropIn kSleep{"run/systemd/sleep.conf.d", kSleepContent};
inline constexpr DropIn kOldLogind{"etc/systemd/logind.conf.d", kLogindContent};
inline constexpr DropIn kOldSleep{"etc/systemd/sleep.conf.d", kSleepContent};

// The two that a switch-on writes, and every place a drop-in of ours may be found.
inline constexpr std::array kCurrent{kLogind, kSleep};
inline constexpr std::array kEveryPlace{kLogind, kSleep, kOldLogind, kOldSleep};

// What each place held: the file's content, or nothing. A place that holds anything but a
// regular file (a folder, a symlink) holds nothing of ours.
using Snapshot = std::array<std::optional<std::string>, kEveryPlace.size()>;

// The folder below which the drop-ins live: "/" for the machine.
class Root {
public:
    // The root must be an existing folder, not a symlink; nullopt (errno set) otherwise.
    static std::optional<Root> open(const std::string& path);

    // Whether a drop-in of ours is at the place; nullopt after a complaint.
    std::optional<bool> present(const DropIn& dropIn) const;
    // Whether any place holds a drop-in of ours; nullopt after a complaint.
    std::optional<bool> anyPresent() const;
    std::optional<Snapshot> snapshot() const;
    // The content of a drop-in found present; nullopt after a complaint.
    std::optional<std::string> read(const DropIn& dropIn) const;

    // Each returns false after a complaint.
    bool write(const DropIn& dropIn, std::string_view content) const;
    bool remove(const DropIn& dropIn) const;
    // Puts every place back as the snapshot holds it; tries them all.
    bool restore(const Snapshot& before) const;

    // Removes what a run killed while writing left behind: regular files named like our
    // temporary files, in the folders that exist. Failures are only complained about.
    void removeStaleTemps() const;

    // The folder at relative, entered part by part without following a symlink; with create,
    // missing parts are made. On failure an empty Fd, and err is ENOENT for a missing part,
    // ENOTDIR for a part that is no folder (a symlink included), or another errno.
    Fd openFolder(std::string_view relative, bool create, int& err) const;
    std::string shownPath(std::string_view relative) const;

private:
    Root(Fd fd, std::string path) : rootFd(std::move(fd)), path(std::move(path)) {}

    Fd rootFd;
    std::string path;
};

}  // namespace tools::dropins
