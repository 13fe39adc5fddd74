#include "platform/linux/tooltip_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/linux/exported_text.h"
#include "platform/linux/text_direction.h"
#include "platform/linux/texts.h"

namespace platform::gtk {
namespace {

// No timed keep-awake lasts longer than a day; a figure beyond is clamped, not printed whole.
constexpr double kMostMinutes = 100000;

void addLine(std::string& out, const std::string& line) {
    if (line.empty()) return;
    if (!out.empty()) out += '\n';
    out += kRightToLeftMark + line;
}

}  // namespace

std::string timeLeftText(double secondsLeft) {
    if (!(secondsLeft > 0)) return {};  // NaN too
    const int minutes = static_cast<int>(std::min(std::ceil(secondsLeft / 60), kMostMinutes));
    if (minutes == 1) return texts::kEndsWithinOneMinute;
    if (minutes == 2) return texts::kEndsWithinTwoMinutes;
    char buf[128];
    const int lastTwo = minutes % 100;
    std::snprintf(buf, sizeof buf,
                  lastTwo >= 3 && lastTwo <= 10 ? texts::kEndsWithinFewMinutesFormat : texts::kEndsWithinMinutesFormat,
                  minutes);
    return buf;
}

std::string keptAwakeByText(std::optional<Condition> condition) {
    if (!condition) return {};
    switch (*condition) {
        case Condition::Fullscreen:
            return texts::kKeptAwakeWhileFullscreen;
        case Condition::MediaPlaying:
            return texts::kKeptAwakeWhileMediaPlays;
        case Condition::ProgramRunning:
            return texts::kKeptAwakeWhileProgramRuns;
    }
    return {};
}

std::string fullToolTip(const Menu& menu, std::optional<double> secondsLeft, std::optional<Condition> keptAwakeBy,
                        bool waitingForPassword) {
    std::string out = tooltipText(menu);
    if (secondsLeft) addLine(out, timeLeftText(*secondsLeft));
    addLine(out, keptAwakeByText(keptAwakeBy));
    if (waitingForPassword) addLine(out, texts::kWaitingForPassword);
    return out;
}

}  // namespace platform::gtk
