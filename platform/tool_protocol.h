#pragma once
// What the program and the system tools it runs say to each other: the command lines,
// the query's answer, the two scripts of the change and the exit statuses. The program
// and the Linux stand-in tools both include this file, so the two sides cannot drift apart.
#include <string_view>

namespace platform::tool_protocol {

// caffeinate: these flags, then the pid it watches (the program's own, in plain digits).
inline constexpr std::string_view kCaffeinateDisplay = "-d";
inline constexpr std::string_view kCaffeinateIdle = "-i";
inline constexpr std::string_view kCaffeinateDisk = "-m";
inline constexpr std::string_view kCaffeinateSystem = "-s";
inline constexpr std::string_view kCaffeinateUser = "-u";
inline constexpr std::string_view kCaffeinateWait = "-w";
inline constexpr std::string_view kCaffeinateFlags[] = {kCaffeinateDisplay, kCaffeinateIdle, kCaffeinateDisk,
                                                        kCaffeinateSystem,  kCaffeinateUser, kCaffeinateWait};

// pmset -g: the query. Its answer carries the setting on the first line that names it.
inline constexpr std::string_view kPmsetQuery = "-g";
inline constexpr std::string_view kSleepDisabledMarker = "SleepDisabled";
inline constexpr std::string_view kQueryHeading = "System-wide power settings:\n";
inline constexpr std::string_view kQueryLineOn = " SleepDisabled\t\t1\n";
inline constexpr std::string_view kQueryLineOff = " SleepDisabled\t\t0\n";

// pmset -a disablesleep 1|0: the change, as root.
inline constexpr std::string_view kPmsetAll = "-a";
inline constexpr std::string_view kPmsetDisableSleep = "disablesleep";
// The value asked for: the last word of the change, and the one character that differs between the scripts.
inline constexpr std::string_view kSleepDisabledOn = "1";
inline constexpr std::string_view kSleepDisabledOff = "0";

// osascript -e SCRIPT: the change with an administrator's password. Exactly two scripts
// exist, head + "1" or "0" + tail; nothing else is run.
inline constexpr std::string_view kOsascriptFlag = "-e";
inline constexpr std::string_view kScriptHead = "do shell script \"pmset -a disablesleep ";
inline constexpr std::string_view kScriptTail = "\" with administrator privileges";

// Exit statuses. A change exits 0 exactly when the setting reads as asked afterwards (a
// systemd-logind that cannot be asked to reload is only a warning: sleep already follows the
// setting). When pmset reports a failure it has left the setting as it was. A change ended by a
// signal may have left part of it in place; pmset -g then reports 1, so a switch-off cleans it up.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;              // pmset: could not read or switch the setting (a change is undone)
inline constexpr int kExitUsage = 64;              // any tool: a command line it does not accept
inline constexpr int kExitUnsupportedScript = 65;  // osascript: not one of the two scripts
inline constexpr int kExitUnavailable = 69;     // caffeinate: nothing could be held; osascript: the keeper cannot be reached
inline constexpr int kExitOsError = 71;         // a system call failed (starting or waiting for a child)
inline constexpr int kExitRequesterGone = 75;   // osascript: its parent ended before a switch-on was through;
                                                // the switch-on was withdrawn or undone
inline constexpr int kExitNotPermitted = 77;    // pmset: a change without root
inline constexpr int kExitDismissed = 126;      // osascript: the password dialog was dismissed
inline constexpr int kExitNotAuthorized = 127;  // osascript: not authorised, or no agent
inline constexpr int kExitSignalBase = 128;     // 128 + N: ended by signal N

}  // namespace platform::tool_protocol
