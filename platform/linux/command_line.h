#pragma once
// The Linux program's command line. --help and --version are answered before anything of the
// desktop is touched, so they work without a display; any other argument is refused.
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace platform::gtk {

// `args` are the arguments after the program's name. Returns the exit status when the command
// line was answered (help, version or an error), or nothing when the application is to start.
std::optional<int> answerCommandLine(std::span<const char* const> args, std::string_view version, std::FILE* out,
                                     std::FILE* err);

}  // namespace platform::gtk
