#pragma once
// What the command line and the running program say to each other on a Mac: Apple events of
// a class of our own. Plain C++, shared by remote.mm (the program) and command_client.mm.
// Codes with an upper-case letter: all-lower-case ones are Apple's.
#include <cstdint>

namespace platform::remote_events {

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t kEventClass = fourCharCode("Zbrq");
// A request; answered once it has been carried out, perhaps after the password dialog.
inline constexpr std::uint32_t kRequestEvent = fourCharCode("Rqst");
// The state, for --status; answered at once, also during a wait.
inline constexpr std::uint32_t kStateEvent = fourCharCode("Stat");

// A request's parameters. The action is named as on the session bus (remote_protocol.h).
inline constexpr std::uint32_t kActionKey = fourCharCode("Actn");   // text
inline constexpr std::uint32_t kSecondsKey = fourCharCode("Secs");  // double: For
inline constexpr std::uint32_t kTimeKey = fourCharCode("Time");     // text "HH:MM": Until
inline constexpr std::uint32_t kOnKey = fourCharCode("OnOf");       // boolean: Lid
inline constexpr std::uint32_t kPercentKey = fourCharCode("Pcnt");  // int32: BatteryGuard

// Every reply: the outcome and, unless done, why.
inline constexpr std::uint32_t kOutcomeKey = fourCharCode("Outc");  // int32: ReplyOutcome
inline constexpr std::uint32_t kMessageKey = fourCharCode("Mesg");  // text
// The state event's reply.
inline constexpr std::uint32_t kKeepAwakeKey = fourCharCode("KpAw");     // boolean
inline constexpr std::uint32_t kDeadlineKey = fourCharCode("Ddln");      // double: seconds since 1970, 0 for none
inline constexpr std::uint32_t kLidModeKey = fourCharCode("LidM");       // boolean
inline constexpr std::uint32_t kBatteryGuardKey = fourCharCode("BatG");  // int32: percent, 0 for off
inline constexpr std::uint32_t kKeptAwakeByKey = fourCharCode("KBy ");   // text: remote::conditionName

enum ReplyOutcome : std::int32_t {
    kDone = 0,
    kRefused = 1,  // exit 1
    kInvalid = 2,  // exit 64
    kBusy = 3,     // too many requests wait, or the program is still starting: exit 69
};

}  // namespace platform::remote_events
