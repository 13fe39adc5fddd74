#pragma once
// What the running program and those who control it say to each other: the session bus
// names of its interface, the command line's flags and its exit statuses. The program's
// service, its command line and the tests all include this file.
#include <string_view>

namespace platform::remote_protocol {

// The session bus: names derived from the application ID.
inline constexpr const char* kBusName = "app.zanbaruq.zanbaruq";
inline constexpr const char* kObjectPath = "/app/zanbaruq/zanbaruq";
inline constexpr const char* kInterface = "app.zanbaruq.zanbaruq";

// Methods. Each answers once the action has been carried out.
inline constexpr const char* kToggle = "Toggle";
inline constexpr const char* kTurnOn = "TurnOn";
inline constexpr const char* kTurnOff = "TurnOff";
inline constexpr const char* kKeepAwakeFor = "KeepAwakeFor";        // (d seconds)
inline constexpr const char* kKeepAwakeUntil = "KeepAwakeUntil";    // (s "HH:MM", local time of the program)
inline constexpr const char* kSetLidMode = "SetLidMode";            // (b on)
inline constexpr const char* kSetBatteryGuard = "SetBatteryGuard";  // (i percent, 0 for off)
inline constexpr const char* kShowSettings = "ShowSettings";  // answers once the window shows; Refused without a display
inline constexpr const char* kQuit = "Quit";  // answers at once; the name goes when the program has ended

// Properties; PropertiesChanged tells of each change.
inline constexpr const char* kKeepAwakeProperty = "KeepAwake";        // b
inline constexpr const char* kDeadlineProperty = "Deadline";          // t: microseconds since 1970 (UTC), 0 for none
inline constexpr const char* kLidModeProperty = "LidMode";            // b
inline constexpr const char* kBatteryGuardProperty = "BatteryGuard";  // i: percent, 0 for off
// s: the condition that switched keep-awake on while it keeps it on, "" otherwise.
inline constexpr const char* kKeptAwakeByProperty = "KeptAwakeBy";
inline constexpr const char* kByFullscreen = "fullscreen";
inline constexpr const char* kByMedia = "media";
inline constexpr const char* kByProgram = "program";

// Error replies.
inline constexpr const char* kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kErrorRefused = "app.zanbaruq.zanbaruq.Error.Refused";
inline constexpr const char* kErrorLimit = "org.freedesktop.DBus.Error.LimitsExceeded";

// Exit statuses of `zanbaruq ACTION`.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitNotRunning = 3;  // --status only
inline constexpr int kExitUsage = 64;
inline constexpr int kExitUnreachable = 69;
inline constexpr int kExitCannotWrite = 71;

}  // namespace platform::remote_protocol
