#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "platform/settings.h"
#include "platform/timer.h"
#include "platform/tool_protocol.h"
#include "platform/tools.h"

namespace zanbaruq {

using platform::tool_protocol::kCaffeinateDisplay;
using platform::tool_protocol::kCaffeinateFlags;

void AppDelegate::startCaffeinate() {
    stopCaffeinate();

    auto task = platform::Task::create();
    task->setExecutableURL(platform::toolPath("caffeinate"));
    // -w with our pid: the child ends by itself when we do, however we end.
    std::vector<std::string> arguments;
    // The display may sleep if the person allows it; otherwise the flags stay as they always were.
    const bool displayMaySleep = platform::settings::readBool(*platform::UserDefaults::standardUserDefaults(),
                                                              platform::settings::kAllowDisplaySleep, false);
    for (const auto flag : kCaffeinateFlags)
        if (!(displayMaySleep && flag == kCaffeinateDisplay)) arguments.emplace_back(flag);
    arguments.push_back(std::to_string(platform::ProcessInfo::processIdentifier()));
    task->setArguments(std::move(arguments));

    if (!task->launchAndReturnError(nullptr)) {
        caffeinate = nullptr;
        active = false;
        return;
    }
    caffeinate = task;
    active = true;

    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    task->setTerminationHandler([weakSelf](const std::shared_ptr<platform::Task>& exited) {
        // On the backend's child-process thread: touch nothing, hand over to the main queue.
        platform::dispatchAsyncMain([weakSelf, exited] {
            auto self = weakSelf.lock();
            if (!self) return;
            // Only the child we still hold counts; a stopped or replaced one's notice is late news.
            if (self->caffeinate != exited) return;
            self->active = false;
            self->caffeinate = nullptr;
            // Gone by itself: no condition is left holding a keep-awake to end.
            self->keptAwakeByCondition = false;
            self->clearTimer();
            self->updateUI();
        });
    });
}

void AppDelegate::stopCaffeinate() {
    active = false;
    if (caffeinate) {
        // Leave the field before signalling, so the exit notice never finds it.
        auto task = std::exchange(caffeinate, nullptr);
        if (task->isRunning()) task->terminate();
    }
    clearTimer();
}

void AppDelegate::toggle() {
    if (active) {
        stopCaffeinate();
    } else {
        startCaffeinate();
    }
    personChoseKeepAwake();
    updateUI();
}

}  // namespace zanbaruq
