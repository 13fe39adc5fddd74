#pragma once
// What the program and the system tools it runs say to each other: the command lines,
// the query's answer, the two scripts of the change and the exit statuses. The program
// and the Linux stand-in tools both include this file, so the two sides cannot drift apart.
#include <string_view>

namespace platform::tool_protocol {

// caffeinate: these flags, then the pid it watches (the program's own, in plain digits).
inline constexpr std::string_view kCaffeinateFlags[] = {"-d", "-i", "-m", "-s", "-u", "-w"};

// pmset -g: the query. Its answer carries the setting on the first line that names it.
inline constexpr std::string_view kPmsetQuery = "-g";
inline constexpr std::string_view kSleepDisabledMarker = "SleepDisabled";
inline constexpr std::string_view kQueryHeading = "System-wide power settings:\n";
inline constexpr std::string_view kQueryLineOn = " SleepDisabled\t\t1\n";
inline constexpr std::string_view kQueryLineOff = " SleepDisabled\t\t0\n";

// pmset -a disablesleep 1|0: the change, as root.
inline constexpr std::string_view kPmsetAll = "-a";
inline constexpr std::string_view kPmsetDisableSleep = "disablesleep";

// osascript -e SCRIPT: the change with an administrator's password. Exactly two scripts
// exist, head + "1" or "0" + tail; nothing else is run.
inline constexpr std::string_view kOsascriptFlag = "-e";
inline constexpr std::string_view kScriptHead = "do shell script \"pmset -a disablesleep ";
inline constexpr std::string_view kScriptTail = "\" with administrator privileges";

// Exit statuses. A change exits 0 exactly when the setting reads as asked afterwards;
// any other status means the setting was left as it was.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;              // pmset: could not read or switch the setting
inline constexpr int kExitUsage = 64;              // any tool: a command line it does not accept
inline constexpr int kExitUnsupportedScript = 65;  // osascript: not one of the two scripts
inline constexpr int kExitUnavailable = 69;     // caffeinate: nothing could be held; osascript: pkexec or pmset missing
inline constexpr int kExitOsError = 71;         // a system call failed (starting or waiting for a child)
inline constexpr int kExitNotPermitted = 77;    // pmset: a change without root
inline constexpr int kExitDismissed = 126;      // osascript (pkexec's): the password dialog was dismissed
inline constexpr int kExitNotAuthorized = 127;  // osascript (pkexec's): not authorised, or no agent

}  // namespace platform::tool_protocol
