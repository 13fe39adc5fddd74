#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/app_delegate.h"
#include "platform/image.h"
#include "platform/login_item.h"
#include "ui/countdown.h"
#include "ui/texts.h"

namespace zanbaruq {

std::string countdownTitle(double remaining) {
    std::int64_t whole = 0;
    if (remaining >= 1.0) {
        whole = remaining >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(remaining);
    }
    std::int64_t minutes = whole / 60;
    int seconds = static_cast<int>(whole % 60);
    int shownMinutes = minutes > INT_MAX ? INT_MAX : static_cast<int>(minutes);
    char buf[128];
    std::snprintf(buf, sizeof buf, texts::kCountdownFormat, shownMinutes, seconds);
    return buf;
}

void AppDelegate::updateUI() {
    using namespace platform;

    // The status icon, looked up afresh at each refresh: "on" while keep-awake or lid-closed mode
    // is; the glyph stands in where there is no image.
    const char* resource = (active || lidSleepDisabled) ? "menubar" : "menubar_empty";
    std::shared_ptr<Image> image;
    if (auto path = Bundle::mainBundle()->pathForResource(resource, "png")) {
        image = Image::initWithContentsOfFile(*path);
    }
    const auto& button = statusItem->button();
    if (image && button) {
        double side = StatusBar::systemStatusBar()->thickness() - 3;
        image->setSize({side, side});
        image->setTemplate(false);
        button->setImage(image);
        button->setAlphaValue(1.0);
    } else if (button) {
        button->setTitle(active ? texts::kGlyphOn : texts::kGlyphOff);
    }

    // The keep-awake entry, with the countdown while a timed keep-awake runs.
    if (active && deadline) {
        double remaining = timeIntervalSince(*deadline, currentDate());
        toggleItem->setAttributedTitle(titleWithSubtitle(countdownTitle(remaining), texts::kKeepAwakeSubtitle));
    } else {
        toggleItem->setAttributedTitle(titleWithSubtitle(texts::kKeepAwake, texts::kKeepAwakeSubtitle));
    }
    toggleItem->setState(active ? ControlState::On : ControlState::Off);

    durationItem->setEnabled(true);

    // Rebuilt every time so that it follows the hints preference.
    lidItem->setAttributedTitle(titleWithSubtitle(texts::kLidMode, texts::kLidModeSubtitle));
    lidItem->setState(lidSleepDisabled ? ControlState::On : ControlState::Off);
    lidItem->setEnabled(sleepSettingChecked);

    hintsItem->setState(showHints() ? ControlState::On : ControlState::Off);
    creditItem->setHidden(!showHints());

    showLoginState();

    publishState();
}

void AppDelegate::showLoginState() {
    using namespace platform;
    bool loginEnabled = AppService::mainAppService()->status() == AppServiceStatus::Enabled;
    loginItem->setState(loginEnabled ? ControlState::On : ControlState::Off);
}

}  // namespace zanbaruq
