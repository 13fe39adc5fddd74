// The battery guard: on battery, keep-awake and lid-closed mode end when the charge falls
// to the user's threshold or the system warns that the battery is low, with the very
// operations the menu's switches use.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app_delegate.h"
#include "platform/notice.h"
#include "platform/settings.h"
#include "platform/user_defaults.h"
#include "ui/texts.h"

namespace zanbaruq {

namespace {
constexpr const char* kGuardKey = platform::settings::kBatteryGuardPercent;
constexpr int kDefaultGuardPercent = platform::settings::kDefaultBatteryGuardPercent;

// Each sign is one bit; a worse warning carries the milder ones' bits too, so that each
// step down is a sign of its own.
constexpr unsigned kAtThreshold = 1;
constexpr unsigned kWarnedLow = 2;
constexpr unsigned kWarnedCritical = 2 | 4;
constexpr unsigned kWarnedAction = 2 | 4 | 8;

unsigned lowBatterySignsOf(const platform::PowerState& state, int threshold) {
    if (!state.onBattery || threshold <= 0) return 0;
    unsigned signs = 0;
    if (state.percentage && *state.percentage <= threshold) signs |= kAtThreshold;
    switch (state.warning) {
        case platform::BatteryWarning::None:
            break;
        case platform::BatteryWarning::Low:
            signs |= kWarnedLow;
            break;
        case platform::BatteryWarning::Critical:
            signs |= kWarnedCritical;
            break;
        case platform::BatteryWarning::Action:
            signs |= kWarnedAction;
            break;
    }
    return signs;
}

std::string format(const char* pattern, int number) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern, number);
    return buf;
}
}  // namespace

int AppDelegate::batteryGuardPercent() const {
    // Read at each use, so that a changed preference counts from the next report on.
    auto stored = platform::UserDefaults::standardUserDefaults()->objectForKey(kGuardKey);
    if (!stored) return kDefaultGuardPercent;
    auto percent = platform::integerValue(*stored);
    if (!percent || *percent < 0 || *percent > 100) return kDefaultGuardPercent;
    return static_cast<int>(*percent);
}

void AppDelegate::setBatteryGuardPercent(int percent) {
    platform::UserDefaults::standardUserDefaults()->setInteger(percent, kGuardKey);
    // A threshold at or above the charge acts at once, as a report would; the system's own
    // warnings, already acted on, do not act again.
    lowBatterySigns &= ~kAtThreshold;
    updateUI();
    guardBattery();
}

void AppDelegate::powerSourceChanged(const std::optional<platform::PowerState>& state) {
    power = state;
    guardBattery();
}

void AppDelegate::guardBattery() {
    if (changingSetting) return;
    const unsigned signs = power ? lowBatterySignsOf(*power, batteryGuardPercent()) : 0;
    const unsigned fresh = signs & ~lowBatterySigns;
    lowBatterySigns = signs;
    if (fresh != 0 && (active || lidSleepDisabled)) endForLowBattery();
}

void AppDelegate::endForLowBattery() {
    const bool keptAwake = active;
    const bool lidWasOn = lidSleepDisabled;
    // The lid switch's own switch-off: the setting first; keep-awake ends with it.
    if (lidWasOn && runPmset(false)) lidSleepDisabled = false;
    // Keep-awake's own switch-off, which ends a timed keep-awake's countdown too.
    if (active) stopCaffeinate();
    // A condition that still holds must not switch it straight back on.
    if (keptAwake) quietConditions();
    updateUI();

    std::string body;
    if (lidWasOn && !lidSleepDisabled) {
        body = keptAwake ? texts::kEndedBoth : texts::kEndedLidMode;
    } else if (keptAwake) {
        body = texts::kEndedKeepAwake;
    }
    if (lidSleepDisabled) {
        if (!body.empty()) body += "\n";
        body += texts::kLidModeStillOn;
    }
    const auto percentage = power ? power->percentage : std::nullopt;
    const std::string title = percentage
                                  ? format(texts::kBatteryLowTitleFormat, static_cast<int>(std::lround(*percentage)))
                                  : std::string(texts::kBatteryLowTitle);
    platform::showNotice(title, body);
    // A worse sign may have come while the switch-off waited.
    guardBattery();
}

void AppDelegate::tellLidOnBattery() const {
    if (!power || !power->onBattery) return;
    const int threshold = batteryGuardPercent();
    // Above the threshold the guard ends the mode there; at or below it, or with the guard off,
    // only the system's own warnings can end it.
    const bool guarded = threshold > 0 && power->percentage && *power->percentage > threshold;
    platform::showNotice(texts::kLidOnBatteryTitle,
                         guarded ? format(texts::kLidOnBatteryUntilFormat, threshold) : texts::kLidOnBattery);
}

}  // namespace zanbaruq
