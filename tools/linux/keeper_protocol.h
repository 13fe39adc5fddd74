#pragma once
// What osascript and the sleep keeper say to each other over the system bus. The keeper is a
// system service of ours, started by the bus on the first call: it switches the sleep-disable
// setting on a program's behalf and switches it off again once that program ends.

namespace tools::keeper {

inline constexpr const char* kBusName = "org.zanbaruq.SleepKeeper";
inline constexpr const char* kObjectPath = "/org/zanbaruq/SleepKeeper";
inline constexpr const char* kInterface = "org.zanbaruq.SleepKeeper";

// DisableSleep(h program): sleep stays disabled while the process the pidfd stands for runs. The
// call returns once an administrator has allowed it and the setting is on, or with an error.
inline constexpr const char* kDisableSleep = "DisableSleep";
// AllowSleep(): the setting off, whoever holds it. No password for the holder's own user, for
// root, or when no running program holds it (a setting left behind).
inline constexpr const char* kAllowSleep = "AllowSleep";

// The polkit actions the keeper checks.
inline constexpr const char* kDisableAction = "org.zanbaruq.disable-sleep";
inline constexpr const char* kAllowAction = "org.zanbaruq.allow-sleep";

// Errors a call may return.
inline constexpr const char* kErrorDismissed = "org.zanbaruq.SleepKeeper.Error.Dismissed";
inline constexpr const char* kErrorNotAuthorized = "org.zanbaruq.SleepKeeper.Error.NotAuthorized";
inline constexpr const char* kErrorRequesterGone = "org.zanbaruq.SleepKeeper.Error.RequesterGone";
inline constexpr const char* kErrorFailed = "org.zanbaruq.SleepKeeper.Error.Failed";
inline constexpr const char* kErrorBadRequest = "org.zanbaruq.SleepKeeper.Error.BadRequest";

}  // namespace tools::keeper
