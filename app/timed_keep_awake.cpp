#include <any>

#include "app/app_delegate.h"
#include "platform/notice.h"
#include "platform/settings.h"
#include "platform/timer.h"
#include "platform/user_defaults.h"
#include "ui/texts.h"

namespace zanbaruq {

namespace {
constexpr const char* kNotifyAtEndKey = platform::settings::kNotifyAtEnd;
}  // namespace

void AppDelegate::startTimed(const std::shared_ptr<platform::MenuItem>& sender) {
    if (!sender) return;
    const double* seconds = std::any_cast<double>(&sender->representedObject());
    if (!seconds) return;
    startTimedFor(*seconds);
}

void AppDelegate::startTimedFor(double seconds) {
    startCaffeinate();
    personChoseKeepAwake();
    // Set even when the launch failed: the timer then clears itself at the deadline.
    deadline = platform::dateByAddingTimeInterval(platform::currentDate(), seconds);

    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    timer = platform::Timer::scheduledTimer(1.0, true, [weakSelf](platform::Timer&) {
        if (auto self = weakSelf.lock()) self->tick();
    });
    // Common modes: the countdown must keep moving while the menu is open.
    platform::RunLoop::mainRunLoop()->addTimer(timer, platform::RunLoopMode::Common);
    updateUI();
}

void AppDelegate::tick() {
    if (!deadline) return;
    // Wall-clock time: a tick after sleep or a clock change ends a passed deadline at once.
    if (platform::currentDate() >= *deadline) {
        stopCaffeinate();
        tellTimedEnd();
    }
    updateUI();
}

bool AppDelegate::notifyAtEnd() const {
    // Read at each end, so that a changed preference counts from the next one on.
    auto stored = platform::UserDefaults::standardUserDefaults()->objectForKey(kNotifyAtEndKey);
    if (!stored) return platform::settings::kDefaultNotifyAtEnd;
    return platform::boolValue(*stored).value_or(platform::settings::kDefaultNotifyAtEnd);
}

void AppDelegate::tellTimedEnd() const {
    // Only an end the person chose ahead: switching off, a failed child or the battery guard
    // end the countdown by other ways, and say so themselves where they need to.
    if (!notifyAtEnd()) return;
    platform::showNotice(texts::kTimedEndTitle, lidSleepDisabled ? texts::kTimedEndLidStillOn : texts::kTimedEnd);
}

void AppDelegate::clearTimer() {
    if (timer) timer->invalidate();
    timer = nullptr;
    deadline.reset();
}

}  // namespace zanbaruq
