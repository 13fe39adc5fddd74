#pragma once
// The one controller: all state of the program and every operation on it.
// Members are defined in the folder of the subsystem they belong to.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/application.h"
#include "platform/attributed_string.h"
#include "platform/condition_watch.h"
#include "platform/menu.h"
#include "platform/power_source.h"
#include "platform/remote.h"
#include "platform/responder.h"
#include "platform/settings.h"
#include "platform/status_bar.h"
#include "platform/task.h"
#include "platform/timer.h"

namespace zanbaruq {

struct AppDelegateProbe;  // tests read the state through this

class AppDelegate final : public platform::ApplicationDelegate,
                          public platform::Responder,
                          public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();  // init: the fields at their initial values, nothing else

    // Delegate callbacks.
    void applicationDidFinishLaunching(const platform::Notification& notification) override;
    void applicationWillTerminate(const platform::Notification& notification) override;

    // Menu actions, offered by name.
    void toggle();
    void startTimed(const std::shared_ptr<platform::MenuItem>& sender);
    void toggleLid();
    void toggleLogin();
    void toggleHints();
    void openWebsite();
    void quitApp();

    // A timed keep-awake of any length; the presets and the command line both use it.
    void startTimedFor(double seconds);
    // A request from outside (command line, session bus); `answer` is called once it has been
    // carried out.
    void answerRemote(const platform::remote::Request& request,
                      const std::function<void(const platform::remote::Answer&)>& answer);

    bool respondsToSelector(std::string_view selector) const override;
    void performSelector(std::string_view selector, const std::shared_ptr<platform::MenuItem>& sender) override;

private:
    friend struct AppDelegateProbe;

    void buildMenu();
    void updateUI();
    void showLoginState();
    void startCaffeinate();
    void stopCaffeinate();
    void clearTimer();
    void tick();
    bool notifyAtEnd() const;
    void tellTimedEnd() const;
    bool showHints() const;
    platform::AttributedString titleWithSubtitle(const std::string& title, const std::string& subtitle) const;
    bool systemSleepDisabled() const;
    bool runPmset(bool disable) const;
    void powerSourceChanged(const std::optional<platform::PowerState>& state);
    void guardBattery();
    void endForLowBattery();
    int batteryGuardPercent() const;
    void setBatteryGuardPercent(int percent);
    void tellLidOnBattery() const;
    void serveRemote();
    void publishState();
    void followPreferences();
    void preferencesChanged();
    void watchConditions();
    void conditionChanged(platform::Condition condition, bool holds);
    void personChoseKeepAwake();
    void quietConditions();
    bool anyConditionActs() const;
    std::optional<platform::Condition> actingCondition() const;

    std::shared_ptr<platform::StatusItem> statusItem;
    std::shared_ptr<platform::Task> caffeinate;
    bool active = false;
    std::shared_ptr<platform::MenuItem> toggleItem;
    std::shared_ptr<platform::MenuItem> lidItem;
    std::shared_ptr<platform::MenuItem> loginItem;
    std::shared_ptr<platform::MenuItem> hintsItem;
    std::shared_ptr<platform::MenuItem> creditItem;
    std::shared_ptr<platform::MenuItem> durationItem;
    std::shared_ptr<platform::Timer> timer;
    std::optional<platform::Date> deadline;
    bool lidSleepDisabled = false;
    // The launch's query of the sleep-disable setting has finished (and switched a setting
    // found on off): lid-closed mode can be chosen from then on.
    bool sleepSettingChecked = false;
    // The battery guard: what the power source last said, and which low-battery signs the
    // guard has already seen (it acts when one appears, not again while it lasts).
    std::optional<platform::PowerState> power;
    unsigned lowBatterySigns = 0;
    // A change of the setting is under way; its wait keeps the loop turning, so the guard
    // looks again once it is over rather than start a second change in its middle.
    mutable bool changingSetting = false;
    // The conditions that switch keep-awake on by themselves (app/triggers.cpp), one per
    // platform::Condition: what was last heard of each, and whether it stays quiet because the
    // person switched keep-awake off while it held.
    struct Trigger {
        std::shared_ptr<platform::ConditionWatch> watch;
        std::vector<std::string> programNames;  // what the watch looks for (ProgramRunning)
        bool holds = false;
        bool quiet = false;
    };
    std::array<Trigger, 3> triggers;
    // Keep-awake runs because a condition started it, and the person has not touched it since.
    bool keptAwakeByCondition = false;
};

// The program-wide references, set once by runApplication.
extern std::shared_ptr<platform::Application> app;
extern std::shared_ptr<AppDelegate> delegate;

// The program's start: shared application, controller, delegate, accessory policy, run.
int runApplication();

}  // namespace zanbaruq
