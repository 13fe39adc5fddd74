#pragma once
// The program's name as the user reads it, written once: the controller's alerts and each
// backend's own texts and application name use it.
namespace platform {

inline constexpr const char* kAppName = "زنبروق";

}  // namespace platform
