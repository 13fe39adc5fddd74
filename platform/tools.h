#pragma once
// Where the system tools that the program runs are found on this platform.
#include <string>
#include <string_view>

namespace platform {

// The absolute path of tool `name` ("caffeinate", "pmset", "osascript") (backend).
std::string toolPath(std::string_view name);

}  // namespace platform
