#include "platform/remote.h"

#include <cmath>
#include <cstdio>

#include "platform/remote_protocol.h"

namespace platform::remote {

std::optional<std::string> whyInvalid(const Request& request) {
    switch (request.action) {
        case Action::For:
            if (std::isnan(request.seconds)) return "the duration is not a number";
            if (request.seconds < kShortestSeconds) return "a timed keep-awake lasts at least 1 minute";
            if (request.seconds > kLongestSeconds) return "a timed keep-awake lasts at most 24 hours";
            return std::nullopt;
        case Action::Until:
            if (request.hour < 0 || request.hour > 23 || request.minute < 0 || request.minute > 59)
                return "the time of day is HH:MM on the 24-hour clock, from 00:00 to 23:59";
            return std::nullopt;
        case Action::BatteryGuard:
            if (request.percent < 0 || request.percent > 100)
                return "the battery guard's threshold is a percentage from 1 to 100, or off";
            return std::nullopt;
        case Action::Toggle:
        case Action::On:
        case Action::Off:
        case Action::Lid:
        case Action::Quit:
        case Action::Settings:
            return std::nullopt;
    }
    return "unknown action";
}

const char* conditionName(std::optional<Condition> condition) {
    if (!condition) return "";
    switch (*condition) {
        case Condition::Fullscreen:
            return remote_protocol::kByFullscreen;
        case Condition::MediaPlaying:
            return remote_protocol::kByMedia;
        case Condition::ProgramRunning:
            return remote_protocol::kByProgram;
    }
    return "";
}

std::optional<Condition> conditionNamed(std::string_view name) {
    for (const Condition c : {Condition::Fullscreen, Condition::MediaPlaying, Condition::ProgramRunning})
        if (name == conditionName(c)) return c;
    return std::nullopt;
}

}  // namespace platform::remote
