#include "platform/command_line.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using remote::Action;

constexpr std::string_view kHelp =
    "Usage: zanbaruq [ACTION]\n"
    "Keeps the computer awake on demand from an icon in the status bar (the system tray).\n"
    "Started without arguments it shows the icon; its menu switches keep-awake, lid-closed\n"
    "mode, timed keep-awake and launch at login. With an ACTION it tells the running program\n"
    "what to do, starting it first if it is not running, and exits once that is done.\n"
    "\n"
    "Actions:\n"
    "  --toggle               switch keep-awake on or off, as its menu entry does\n"
    "  --on                   keep awake, with no end\n"
    "  --off                  stop keeping awake\n"
    "  --for DURATION         keep awake for 1 minute to 24 hours: 90 (minutes), 90s, 15m,\n"
    "                         1h30m, 2h\n"
    "  --until HH:MM          keep awake until the next such time of day (24-hour clock)\n"
    "  --lid on|off           lid-closed mode (asks for an administrator's password)\n"
    "  --battery-guard PERCENT|off\n"
    "                         on battery, end both at this charge (1 to 100), or never\n"
    "  --status [--json]      print the running program's state; does not start it\n"
    "  --settings             open the settings window\n"
    "  --quit                 end the running program, as its quit entry does\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   done\n"
    "  1   refused (the password was not given, or the system would not change)\n"
    "  3   the program is not running (--status only)\n"
    "  64  a command line it does not take\n"
    "  69  the running program could not be reached\n"
    "  71  the output could not be written\n"
    "\n"
    "See zanbaruq(1).\n";

struct Flag {
    std::string_view name;
    Action action;
    bool takesValue;
    std::string_view valueName;  // for "needs ..."
};
constexpr Flag kFlags[] = {
    {"--toggle", Action::Toggle, false, ""},
    {"--on", Action::On, false, ""},
    {"--off", Action::Off, false, ""},
    {"--for", Action::For, true, "a duration such as 15m or 1h30m"},
    {"--until", Action::Until, true, "a time of day such as 07:30"},
    {"--lid", Action::Lid, true, "on or off"},
    {"--battery-guard", Action::BatteryGuard, true, "a percentage or off"},
    {"--settings", Action::Settings, false, ""},
    {"--quit", Action::Quit, false, ""},
};

std::optional<std::int64_t> wholeNumber(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

CommandLine refuse(std::string line) {
    CommandLine out;
    out.kind = CommandLine::Kind::Error;
    out.error = std::move(line);
    return out;
}

}  // namespace

std::optional<double> parseDuration(std::string_view text) {
    if (auto minutes = wholeNumber(text)) {
        if (*minutes > 1'000'000) return static_cast<double>(1'000'000) * 60;  // out of range either way
        return static_cast<double>(*minutes) * 60;
    }
    // Hours, minutes, seconds: each at most once, in that order, each with its number.
    constexpr std::string_view kUnits = "hms";
    constexpr double kScale[] = {3600, 60, 1};
    std::size_t nextUnit = 0;
    double total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j == i || j == text.size()) return std::nullopt;
        const auto number = wholeNumber(text.substr(i, std::min<std::size_t>(j - i, 12)));
        if (!number || j - i > 12) return std::nullopt;
        const std::size_t unit = kUnits.find(text[j]);
        if (unit == std::string_view::npos || unit < nextUnit) return std::nullopt;
        total += static_cast<double>(*number) * kScale[unit];
        nextUnit = unit + 1;
        i = j + 1;
    }
    if (nextUnit == 0) return std::nullopt;
    return total;
}

std::optional<std::pair<int, int>> parseTimeOfDay(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view hours = text.substr(0, colon);
    const std::string_view minutes = text.substr(colon + 1);
    if (hours.empty() || hours.size() > 2 || minutes.size() != 2) return std::nullopt;
    const auto h = wholeNumber(hours);
    const auto m = wholeNumber(minutes);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(*h), static_cast<int>(*m)};
}

std::string_view helpText() {
    return kHelp;
}

CommandLine parseCommandLine(std::span<const char* const> args,
                             const std::function<std::string(std::string_view)>& shown) {
    const std::string program = "zanbaruq: ";
    const auto quoted = [&](std::string_view arg) {
        // Appended rather than "'" + text: GCC 12 at -O3 warns falsely (-Wrestrict) about the latter.
        std::string out = "'";
        out += shown(arg);
        out += '\'';
        return out;
    };
    const std::string seeHelp = " (see 'zanbaruq --help')";
    if (args.empty()) return {};

    const Flag* chosen = nullptr;
    std::string_view chosenAs;
    std::optional<std::string_view> value;
    bool status = false;
    bool json = false;
    bool help = false;
    bool version = false;
    std::vector<std::string_view> modes;  // what was asked for, in order, to name two of them

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const Flag* flag = nullptr;
        for (const auto& f : kFlags)
            if (f.name == name) flag = &f;
        if (flag) {
            if (inlineValue && !flag->takesValue)
                return refuse(program + std::string(flag->name) + " takes no value" + seeHelp);
            modes.push_back(flag->name);
            if (chosen || status || help || version) {
                // Reported below as a second action; its value is its own, not an unknown argument.
                if (flag->takesValue && !inlineValue && i + 1 < args.size()) ++i;
                continue;
            }
            chosen = flag;
            chosenAs = flag->name;
            if (flag->takesValue) {
                if (inlineValue) {
                    value = *inlineValue;
                } else if (i + 1 < args.size()) {
                    value = std::string_view(args[++i]);
                } else {
                    return refuse(program + std::string(flag->name) + " needs " + std::string(flag->valueName) +
                                  seeHelp);
                }
            }
            continue;
        }
        if (inlineValue) return refuse(program + "unknown argument " + quoted(arg) + seeHelp);
        if (arg == "--status") {
            status = true;
            modes.push_back(arg);
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--help") {
            help = true;
            modes.push_back(arg);
        } else if (arg == "--version") {
            version = true;
            modes.push_back(arg);
        } else {
            return refuse(program + "unknown argument " + quoted(arg) + seeHelp);
        }
    }

    if (modes.size() > 1)
        return refuse(program + "one action at a time: " + quoted(modes[0]) + " and " + quoted(modes[1]) + seeHelp);
    if (json && !status) return refuse(program + "--json goes with --status" + seeHelp);
    CommandLine out;
    if (help) {
        out.kind = CommandLine::Kind::Help;
        return out;
    }
    if (version) {
        out.kind = CommandLine::Kind::Version;
        return out;
    }
    if (status) {
        out.kind = CommandLine::Kind::Status;
        out.json = json;
        return out;
    }
    if (!chosen) return out;  // only reachable with no arguments, handled above

    out.kind = CommandLine::Kind::Request;
    out.request.action = chosen->action;
    switch (chosen->action) {
        case Action::For: {
            const auto seconds = parseDuration(*value);
            if (!seconds)
                return refuse(program + quoted(*value) +
                              " is not a duration: give minutes (90) or hours, minutes and seconds (1h30m, 90s)");
            out.request.seconds = *seconds;
            break;
        }
        case Action::Until: {
            const auto time = parseTimeOfDay(*value);
            if (!time)
                return refuse(program + quoted(*value) + " is not a time of day: give HH:MM, from 00:00 to 23:59");
            out.request.hour = time->first;
            out.request.minute = time->second;
            break;
        }
        case Action::Lid:
            if (*value != "on" && *value != "off")
                return refuse(program + std::string(chosenAs) + " takes on or off, not " + quoted(*value));
            out.request.on = *value == "on";
            break;
        case Action::BatteryGuard: {
            if (*value == "off") {
                out.request.percent = 0;
                break;
            }
            const auto percent = wholeNumber(*value);
            if (!percent || *percent > 100)
                return refuse(program + std::string(chosenAs) + " takes a percentage from 1 to 100 or off, not " +
                              quoted(*value));
            out.request.percent = static_cast<int>(*percent);
            break;
        }
        case Action::Toggle:
        case Action::On:
        case Action::Off:
        case Action::Quit:
        case Action::Settings:
            break;
    }
    if (const auto why = remote::whyInvalid(out.request))
        return refuse(program + std::string(chosenAs) + " " + quoted(*value) + ": " + *why);
    return out;
}

}  // namespace platform
