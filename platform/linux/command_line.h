#pragma once
// The Linux program's command line (platform/command_line.h). Everything but the start of the
// program itself is answered before anything of the desktop is touched, so none of it needs
// a display.
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace platform::gtk {

// `args` are the arguments after the program's name. Returns the exit status when the command
// line was answered, or nothing when the application is to start.
std::optional<int> answerCommandLine(std::span<const char* const> args, std::string_view version, std::FILE* out,
                                     std::FILE* err);

}  // namespace platform::gtk
