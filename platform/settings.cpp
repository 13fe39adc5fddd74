#include "platform/settings.h"

#include <algorithm>

namespace platform::settings {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool readBool(const UserDefaults& defaults, const char* key, bool fallback) {
    const auto stored = defaults.objectForKey(key);
    if (!stored) return fallback;
    // A key file holds text: "true" and "false" are its booleans; "1" or "yes" are not.
    if (const auto b = std::get_if<bool>(&*stored)) return *b;
    if (std::holds_alternative<std::string>(*stored)) return fallback;
    return boolValue(*stored).value_or(fallback);
}

Settings read(const UserDefaults& defaults) {
    Settings s;
    s.keepAwakeWhileFullscreen = readBool(defaults, kKeepAwakeWhileFullscreen, false);
    s.keepAwakeWhileMediaPlays = readBool(defaults, kKeepAwakeWhileMediaPlays, false);
    s.allowDisplaySleep = readBool(defaults, kAllowDisplaySleep, false);
    s.notifyAtEnd = readBool(defaults, kNotifyAtEnd, kDefaultNotifyAtEnd);
    if (const auto stored = defaults.objectForKey(kBatteryGuardPercent)) {
        const auto percent = integerValue(*stored);
        if (percent && *percent >= 0 && *percent <= 100) s.batteryGuardPercent = static_cast<int>(*percent);
    }
    if (const auto names = defaults.stringListForKey(kKeepAwakeWhileRunning)) s.keepAwakeWhileRunning = programNames(*names);
    return s;
}

std::vector<std::string> programNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        if (out.size() == kMostPrograms) break;
        std::size_t begin = 0;
        std::size_t end = name.size();
        while (begin < end && isSpace(name[begin])) ++begin;
        while (end > begin && isSpace(name[end - 1])) --end;
        std::string trimmed = name.substr(begin, end - begin);
        // A path names its program by its last part; a name never holds a slash.
        if (const auto slash = trimmed.rfind('/'); slash != std::string::npos) trimmed.erase(0, slash + 1);
        // Nor a NUL or a line break, which no executable's name in the process table holds.
        if (trimmed.empty() || trimmed.find_first_of(std::string("\0\n", 2)) != std::string::npos) continue;
        if (trimmed.size() > kLongestProgramName) continue;
        if (std::find(out.begin(), out.end(), trimmed) == out.end()) out.push_back(std::move(trimmed));
    }
    return out;
}

}  // namespace platform::settings
