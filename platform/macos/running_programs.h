#pragma once
// Whether a program of a list runs, from the process table (plain C++ over libproc).
#include <optional>
#include <string>
#include <vector>

namespace platform::mac {

// True when a process other than this one runs an executable named one of `names` (the last
// part of its path, compared exactly); nothing when the process table cannot be read.
std::optional<bool> anyProgramRunning(const std::vector<std::string>& names);

}  // namespace platform::mac
