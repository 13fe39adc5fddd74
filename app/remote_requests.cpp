// Requests from outside the menu (the command line, the session bus, a shortcut), carried out
// with the very operations the menu's entries use, and the state told back to whoever watches.
#include <functional>

#include "app/app_delegate.h"
#include "app/time_of_day.h"
#include "platform/remote.h"
#include "platform/settings_window.h"

namespace zanbaruq {

namespace remote = platform::remote;

namespace {
constexpr const char* kKeepAwakeFailed = "keep-awake could not be started";
constexpr const char* kNoWindow = "no window can be shown here (no display)";
constexpr const char* kLidRefused = "lid-closed mode was not changed (no password, or the system refused)";
}  // namespace

void AppDelegate::serveRemote() {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    remote::Service::shared()->serve(
        [weakSelf](const remote::Request& request, std::function<void(const remote::Answer&)> answer) {
            if (auto self = weakSelf.lock()) {
                self->answerRemote(request, answer);
            } else {
                answer({remote::Outcome::Refused, "the program is ending"});
            }
        });
}

void AppDelegate::publishState() {
    remote::State state;
    state.keepAwake = active;
    if (active && deadline) state.deadline = deadline;
    state.lidMode = lidSleepDisabled;
    state.batteryGuardPercent = batteryGuardPercent();
    if (active && keptAwakeByCondition) state.keptAwakeBy = actingCondition();
    remote::Service::shared()->publish(state);
}

void AppDelegate::answerRemote(const remote::Request& request,
                               const std::function<void(const remote::Answer&)>& answer) {
    if (auto why = remote::whyInvalid(request)) {
        answer({remote::Outcome::Invalid, *why});
        return;
    }
    const auto keptAwake = [this] {
        return active ? remote::Answer{} : remote::Answer{remote::Outcome::Refused, kKeepAwakeFailed};
    };
    switch (request.action) {
        case remote::Action::Toggle:
            toggle();
            answer({});
            return;
        case remote::Action::On:
            if (active) {
                // Already awake: a countdown that runs is dropped, the child stays.
                if (timer) clearTimer();
            } else {
                startCaffeinate();
            }
            personChoseKeepAwake();
            updateUI();
            answer(keptAwake());
            return;
        case remote::Action::Off:
            if (active) stopCaffeinate();
            personChoseKeepAwake();
            updateUI();
            answer({});
            return;
        case remote::Action::For:
            startTimedFor(request.seconds);
            answer(keptAwake());
            return;
        case remote::Action::Until: {
            const auto now = platform::currentDate();
            startTimedFor(platform::timeIntervalSince(nextTimeOfDay(request.hour, request.minute, now), now));
            answer(keptAwake());
            return;
        }
        case remote::Action::Lid:
            // The menu's own switch, password and all; nothing to do when it is already so.
            if (lidSleepDisabled != request.on) toggleLid();
            answer(lidSleepDisabled == request.on ? remote::Answer{}
                                                  : remote::Answer{remote::Outcome::Refused, kLidRefused});
            return;
        case remote::Action::BatteryGuard:
            setBatteryGuardPercent(request.percent);
            answer({});
            return;
        case remote::Action::Settings:
            answer(platform::showSettingsWindow() ? remote::Answer{}
                                                  : remote::Answer{remote::Outcome::Refused, kNoWindow});
            return;
        case remote::Action::Quit:
            answer({});
            quitApp();
            return;
    }
    answer({remote::Outcome::Invalid, "unknown action"});
}

}  // namespace zanbaruq
