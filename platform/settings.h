#pragma once
// The preferences that the settings window edits, and that a script may write into the
// preference file too: their keys, their defaults, and how a stored value is read. A value
// that is missing or not of its kind reads as the default.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/user_defaults.h"

namespace platform::settings {

inline constexpr const char* kKeepAwakeWhileFullscreen = "keepAwakeWhileFullscreen";  // bool, off
inline constexpr const char* kKeepAwakeWhileMediaPlays = "keepAwakeWhileMediaPlays";  // bool, off
inline constexpr const char* kKeepAwakeWhileRunning = "keepAwakeWhileRunning";        // list of names, empty
inline constexpr const char* kAllowDisplaySleep = "allowDisplaySleep";                // bool, off
inline constexpr const char* kBatteryGuardPercent = "batteryGuardPercent";            // 0 (off) to 100, 15
inline constexpr const char* kNotifyAtEnd = "notifyAtEnd";                            // bool, on

inline constexpr int kDefaultBatteryGuardPercent = 15;
inline constexpr bool kDefaultNotifyAtEnd = true;

// What a list of program names may hold: longer lists and names are cut, not refused.
inline constexpr std::size_t kMostPrograms = 64;
inline constexpr std::size_t kLongestProgramName = 255;

struct Settings {
    bool keepAwakeWhileFullscreen = false;
    bool keepAwakeWhileMediaPlays = false;
    std::vector<std::string> keepAwakeWhileRunning;
    bool allowDisplaySleep = false;
    int batteryGuardPercent = kDefaultBatteryGuardPercent;
    bool notifyAtEnd = kDefaultNotifyAtEnd;

    bool operator==(const Settings&) const = default;
};

Settings read(const UserDefaults& defaults);

// A bool preference, or `fallback` when the stored value is missing or not a boolean.
bool readBool(const UserDefaults& defaults, const char* key, bool fallback);

// The names as a program list holds them: each trimmed of surrounding white space and of any
// folder ("/usr/bin/rsync" is "rsync"), empty ones and repeats dropped, at most kMostPrograms
// names of at most kLongestProgramName bytes, in their first order.
std::vector<std::string> programNames(const std::vector<std::string>& names);

}  // namespace platform::settings
