#pragma once
// The program's command line, the same on every platform: what it asks for, read without
// touching the desktop. Carrying it out is the backend's (command_client.h on Linux).
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/remote.h"

namespace platform {

struct CommandLine {
    enum class Kind {
        Start,    // no arguments: the program itself
        Help,
        Version,
        Status,   // print the running program's state
        Request,  // hand `request` to the running program, starting it first if need be
        Error,    // `error` is the one line to print
    };
    Kind kind = Kind::Start;
    bool json = false;  // --status --json
    remote::Request request;
    std::string error;
};

// `args` are the arguments after the program's name. `shown` makes an argument safe to quote
// on one line of a terminal.
CommandLine parseCommandLine(std::span<const char* const> args,
                             const std::function<std::string(std::string_view)>& shown);

// DURATION: a bare number of minutes, or hours, minutes and seconds in that order ("1h30m",
// "90s"); seconds, or nothing when it is not one. The range is checked by remote::whyInvalid.
std::optional<double> parseDuration(std::string_view text);
// HH:MM on the 24-hour clock.
std::optional<std::pair<int, int>> parseTimeOfDay(std::string_view text);

// What --help prints; it names every exit status.
std::string_view helpText();

}  // namespace platform
