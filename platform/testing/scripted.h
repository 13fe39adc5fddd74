#pragma once
// Test controls of the scripted backend: a virtual wall clock, a run loop the test
// steps, in-memory stores, and services that record what they were asked.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/condition_watch.h"
#include "platform/login_item.h"
#include "platform/power_source.h"
#include "platform/remote.h"
#include "platform/status_bar.h"
#include "platform/timer.h"
#include "platform/user_defaults.h"

namespace platform::testing {

// Back to a fresh machine: clock at a fixed start, no timers, empty stores and records.
void reset();

// Virtual wall clock.
Date now();
void setNow(Date date);
// Moves the clock forward, firing every timer whose fire date it passes, in order,
// with the clock standing at that fire date. A repeating timer that missed several
// fire dates fires once and goes on from the next one ahead, as real timers do.
void advance(TimeInterval seconds);
// Sets the clock forward without firing anything (the user changed the clock, or the
// machine slept); the next advance() fires what is due.
void jump(TimeInterval seconds);

// Timers still scheduled on the main run loop.
struct TimerInfo {
    TimeInterval interval;
    bool repeats;
    bool inCommonModes;
    Date fireDate;
};
std::vector<TimerInfo> scheduledTimers();

// Main queue: runs every task submitted so far, and those they submit. Returns how many ran.
int runMainQueue();
// Waits (real time) until a task has been submitted, then runs the queue. False on timeout.
bool waitForMainQueue(std::chrono::milliseconds timeout);

// Status bar.
void setStatusBarThickness(double points);
void setStatusItemsHaveButton(bool haveButton);
std::vector<std::shared_ptr<StatusItem>> statusItems();

// Resources and tools.
void setResourceDirectory(const std::string& path);
void setToolDirectory(const std::string& path);

// Alerts shown, in order.
struct ShownAlert {
    std::string messageText;
    std::string informativeText;
};
std::vector<ShownAlert> shownAlerts();

// Workspace.
std::vector<std::string> openedURLs();
void setOpenURLSucceeds(bool succeeds);

// Preferences.
void setDefault(const std::string& key, DefaultsValue value);
std::optional<DefaultsValue> storedDefault(const std::string& key);

// Login-item service.
void setLoginStatus(AppServiceStatus status);
// What status a successful register leaves (Enabled unless told otherwise).
void setStatusAfterRegister(AppServiceStatus status);
// The next register or unregister fails with this description.
void failNextLoginChange(const std::string& description);
std::vector<std::string> loginCalls();  // "register" / "unregister"

// Called on the main thread each time it starts to wait for a child: what the program
// shows meanwhile can be looked at there.
void setWaitObserver(std::function<void()> observer);

// Power source: nothing is told until a test says so, as where the system tells nothing.
bool powerSourceObserved();
// Tells the observer at once (the test stands for the main thread).
void setPowerState(const std::optional<PowerState>& power);

// Notices shown, in order.
struct ShownNotice {
    std::string title;
    std::string body;
};
std::vector<ShownNotice> shownNotices();

// Requests from outside: whether the program serves them yet; one request, handled at once
// (its answer, or nothing when none came back yet); the states told, each once, in order.
bool remoteServed();
std::optional<remote::Answer> sendRemote(const remote::Request& request);
std::vector<remote::State> publishedStates();

// Preferences: lists, and telling the controller that the store changed (as a script's
// write to the file would be told).
void setStringListDefault(const std::string& key, std::vector<std::string> value);
std::optional<std::vector<std::string>> storedStringList(const std::string& key);
void tellDefaultsChanged();

// Conditions: a test says when one holds; the watches alive hear it at once.
void setConditionUnavailable(Condition condition);
bool conditionWatched(Condition condition);
std::vector<std::string> watchedProgramNames();
void setCondition(Condition condition, bool holds);

// The settings window: how often it was shown; whether a window can be shown at all.
int settingsWindowShows();
void setWindowsCanShow(bool canShow);

// Application.
bool terminateRequested();
int launchCount();

}  // namespace platform::testing
