#include "platform/status_report.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform {
namespace {

// Whole seconds left, as the menu's countdown counts them (never below zero).
long long secondsLeft(Date deadline, Date now) {
    const double left = timeIntervalSince(deadline, now);
    return left >= 1 ? static_cast<long long>(left) : 0;
}

std::string localClock(Date date) {
    const std::time_t whole = static_cast<std::time_t>(std::ceil(date.time_since_epoch().count()));
    char text[16];
    const std::tm local = *std::localtime(&whole);
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

const char* whileCondition(Condition condition) {
    switch (condition) {
        case Condition::Fullscreen:
            return "while a window is fullscreen";
        case Condition::MediaPlaying:
            return "while media plays";
        case Condition::ProgramRunning:
            return "while a listed program runs";
    }
    return "";
}

}  // namespace

std::string statusForPerson(const remote::State& state, Date now) {
    std::string out = "keep-awake: ";
    if (!state.keepAwake) {
        out += "off\n";
    } else if (state.deadline) {
        out += "on, " + std::to_string(secondsLeft(*state.deadline, now)) + " s left (until " +
               localClock(*state.deadline) + ")\n";
    } else if (state.keptAwakeBy) {
        out += std::string("on, ") + whileCondition(*state.keptAwakeBy) + "\n";
    } else {
        out += "on\n";
    }
    out += std::string("lid-closed mode: ") + (state.lidMode ? "on" : "off") + "\n";
    out +=
        "battery guard: " +
        (state.batteryGuardPercent > 0 ? "at " + std::to_string(state.batteryGuardPercent) + "%" : std::string("off")) +
        "\n";
    return out;
}

std::string statusAsJson(const remote::State& state, Date now) {
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{\"running\":true,\"keepAwake\":";
    out += flag(state.keepAwake);
    out += ",\"secondsLeft\":";
    out += state.keepAwake && state.deadline ? std::to_string(secondsLeft(*state.deadline, now)) : "null";
    out += ",\"deadline\":";
    if (state.keepAwake && state.deadline) {
        char number[32];
        std::snprintf(number, sizeof number, "%.3f", state.deadline->time_since_epoch().count());
        out += number;
    } else {
        out += "null";
    }
    out += ",\"lidMode\":";
    out += flag(state.lidMode);
    out += ",\"batteryGuardPercent\":" + std::to_string(state.batteryGuardPercent);
    out += ",\"keptAwakeBy\":";
    if (state.keepAwake && state.keptAwakeBy) {
        out += '"';
        out += remote::conditionName(state.keptAwakeBy);
        out += '"';
    } else {
        out += "null";
    }
    out += "}\n";
    return out;
}

std::string notRunningForPerson() {
    return "not running\n";
}

std::string notRunningAsJson() {
    return "{\"running\":false}\n";
}

}  // namespace platform
