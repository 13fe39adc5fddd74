#include "app/app_delegate.h"

#include "platform/status_bar.h"

namespace zanbaruq {

std::shared_ptr<platform::Application> app;
std::shared_ptr<AppDelegate> delegate;

AppDelegate::AppDelegate() = default;

int runApplication() {
    app = platform::Application::sharedApplication();
    delegate = std::make_shared<AppDelegate>();
    app->setDelegate(delegate);
    app->setActivationPolicy(platform::ActivationPolicy::Accessory);
    app->run();
    return 0;
}

void AppDelegate::applicationDidFinishLaunching(const platform::Notification&) {
    statusItem = platform::StatusBar::systemStatusBar()->statusItemWithLength(platform::VariableStatusItemLength);
    buildMenu();
    // The icon does not wait for the query below: the platform shows it while the tool
    // runs. Lid-closed mode cannot be chosen until the query has answered.
    updateUI();
    // Answers come later, on the main thread: the start does not wait for them.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    platform::PowerSource::systemPowerSource()->observe([weakSelf](const std::optional<platform::PowerState>& state) {
        if (auto self = weakSelf.lock()) self->powerSourceChanged(state);
    });
    // A setting left on (by a run that was killed, or by anyone else) is switched off. Where that
    // fails, lid-closed mode shows on, as the system is, so that it can be switched off.
    if (systemSleepDisabled() && !runPmset(false)) lidSleepDisabled = true;
    sleepSettingChecked = true;
    // Others may ask for lid-closed mode from now on, as the menu may.
    serveRemote();
    // The conditions the person chose start following from here on.
    followPreferences();
    updateUI();
}

void AppDelegate::applicationWillTerminate(const platform::Notification&) {
    // No condition may start anything while the program ends.
    for (auto& trigger : triggers) trigger.watch.reset();
    stopCaffeinate();
    if (lidSleepDisabled) runPmset(false);
}

void AppDelegate::quitApp() {
    platform::Application::sharedApplication()->terminate(nullptr);
}

namespace {
using Action = void (*)(AppDelegate&, const std::shared_ptr<platform::MenuItem>&);
struct Selector {
    std::string_view name;
    Action action;
};
constexpr Selector kSelectors[] = {
    {"toggle", [](AppDelegate& d, const auto&) { d.toggle(); }},
    {"startTimed:", [](AppDelegate& d, const auto& sender) { d.startTimed(sender); }},
    {"toggleLid", [](AppDelegate& d, const auto&) { d.toggleLid(); }},
    {"toggleLogin", [](AppDelegate& d, const auto&) { d.toggleLogin(); }},
    {"toggleHints", [](AppDelegate& d, const auto&) { d.toggleHints(); }},
    {"openWebsite", [](AppDelegate& d, const auto&) { d.openWebsite(); }},
    {"quitApp", [](AppDelegate& d, const auto&) { d.quitApp(); }},
};
}  // namespace

bool AppDelegate::respondsToSelector(std::string_view selector) const {
    for (const auto& s : kSelectors)
        if (s.name == selector) return true;
    return false;
}

void AppDelegate::performSelector(std::string_view selector, const std::shared_ptr<platform::MenuItem>& sender) {
    for (const auto& s : kSelectors) {
        if (s.name == selector) {
            s.action(*this, sender);
            return;
        }
    }
}

}  // namespace zanbaruq
