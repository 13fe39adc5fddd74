#include "platform/testing/scripted.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/alert.h"
#include "platform/application.h"
#include "platform/attributed_string.h"
#include "platform/condition_watch.h"
#include "platform/image.h"
#include "platform/notice.h"
#include "platform/power_source.h"
#include "platform/remote.h"
#include "platform/settings_window.h"
#include "platform/tools.h"
#include "platform/wait_state.h"
#include "platform/workspace.h"
#include "platform/main_thread_wait.h"

namespace platform {
namespace {

// A round number of whole seconds, so sums of one-second steps stay exact.
const Date kStart{std::chrono::duration<double>(1'800'000'000.0)};

class ScriptedTimer;

struct State {
    Date clock = kStart;
    std::vector<std::shared_ptr<ScriptedTimer>> timers;
    double thickness = 22;
    bool itemsHaveButton = true;
    std::vector<std::shared_ptr<StatusItem>> items;
    std::string resourceDir;
    std::string toolDir;
    std::vector<testing::ShownAlert> alerts;
    std::vector<std::string> urls;
    bool openSucceeds = true;
    std::map<std::string, DefaultsValue> defaults;
    AppServiceStatus loginStatus = AppServiceStatus::NotRegistered;
    AppServiceStatus afterRegister = AppServiceStatus::Enabled;
    std::optional<std::string> loginFailure;
    std::vector<std::string> loginCalls;
    bool terminateRequested = false;
    int launches = 0;
    std::function<void()> waitObserver;
    PowerSource::Observer powerObserver;
    std::vector<testing::ShownNotice> notices;
    remote::Handler remoteHandler;
    std::vector<remote::State> publishedStates;
    std::map<std::string, std::vector<std::string>> lists;
    std::function<void()> defaultsObserver;
    std::map<Condition, std::vector<std::weak_ptr<class ScriptedConditionWatch>>> watches;
    std::set<Condition> unavailable;
    int settingsWindowShows = 0;
    bool windowsCanShow = true;
};

State& state() {
    static State s;
    return s;
}

struct MainQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
};

MainQueue& mainQueue() {
    // Never destroyed: the child-process thread may still hand over an exit notice while the
    // test program is ending.
    static MainQueue* q = new MainQueue;
    return *q;
}

class ScriptedTimer final : public Timer {
public:
    ScriptedTimer(TimeInterval interval, bool repeats, Block block)
        : interval_(interval), repeats_(repeats), block_(std::move(block)),
          fireDate_(dateByAddingTimeInterval(state().clock, interval)) {}

    void invalidate() override {
        valid_ = false;
        // Drop the block now: it may hold things that hold us.
        block_ = nullptr;
    }
    bool isValid() const override { return valid_; }
    TimeInterval timeInterval() const override { return interval_; }

    void fire() {
        if (!valid_) return;
        auto block = block_;  // the block may invalidate this timer
        if (repeats_) {
            while (fireDate_ <= state().clock) fireDate_ = dateByAddingTimeInterval(fireDate_, interval_);
        } else {
            valid_ = false;
        }
        if (block) block(*this);
        if (!repeats_) block_ = nullptr;
    }

    TimeInterval interval_;
    bool repeats_;
    Block block_;
    Date fireDate_;
    bool valid_ = true;
    bool common_ = false;
};

void pruneTimers() {
    auto& t = state().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [](const auto& x) { return !x->isValid(); }), t.end());
}

class ScriptedRunLoop final : public RunLoop {
public:
    void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode) override {
        auto t = std::dynamic_pointer_cast<ScriptedTimer>(timer);
        if (!t || !t->isValid()) return;
        if (mode == RunLoopMode::Common) t->common_ = true;
        auto& all = state().timers;
        if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
    }
};

class ScriptedStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override {
        auto button = state().itemsHaveButton ? std::make_shared<StatusBarButton>() : nullptr;
        auto item = std::make_shared<StatusItem>(length, button);
        state().items.push_back(item);
        return item;
    }
    double thickness() const override { return state().thickness; }
};

class ScriptedBundle final : public Bundle {
public:
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const override {
        if (state().resourceDir.empty()) return std::nullopt;
        std::string path = state().resourceDir + "/" + name + "." + type;
        if (!std::ifstream(path).good()) return std::nullopt;
        return path;
    }
};

class ScriptedWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override {
        state().urls.push_back(url);
        return state().openSucceeds;
    }
};

class ScriptedDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> objectForKey(const std::string& key) const override {
        auto it = state().defaults.find(key);
        if (it == state().defaults.end()) return std::nullopt;
        return it->second;
    }
    void setBool(bool value, const std::string& key) override {
        state().defaults[key] = value;
        toldLater();
    }
    void setInteger(std::int64_t value, const std::string& key) override {
        state().defaults[key] = value;
        toldLater();
    }
    std::optional<std::vector<std::string>> stringListForKey(const std::string& key) const override {
        auto it = state().lists.find(key);
        if (it == state().lists.end()) return std::nullopt;
        return it->second;
    }
    void setStringList(const std::vector<std::string>& value, const std::string& key) override {
        state().lists[key] = value;
        toldLater();
    }
    void observeChanges(std::function<void()> observer) override { state().defaultsObserver = std::move(observer); }

private:
    // As a real store does: after the call, on the main queue.
    static void toldLater() {
        dispatchAsyncMain([] {
            if (auto observer = state().defaultsObserver) observer();
        });
    }
};

class ScriptedConditionWatch final : public ConditionWatch {
public:
    ScriptedConditionWatch(Condition condition, std::vector<std::string> names)
        : condition_(condition), names_(std::move(names)) {}
    void watch(Observer observer) override { observer_ = std::move(observer); }

    Condition condition_;
    std::vector<std::string> names_;
    Observer observer_;
};

class ScriptedAppService final : public AppService {
public:
    AppServiceStatus status() const override { return state().loginStatus; }
    bool registerAndReturnError(Error* error) override {
        state().loginCalls.push_back("register");
        if (failed(error)) return false;
        state().loginStatus = state().afterRegister;
        return true;
    }
    bool unregisterAndReturnError(Error* error) override {
        state().loginCalls.push_back("unregister");
        if (failed(error)) return false;
        state().loginStatus = AppServiceStatus::NotRegistered;
        return true;
    }

private:
    static bool failed(Error* error) {
        if (!state().loginFailure) return false;
        if (error) error->localizedDescription = *state().loginFailure;
        state().loginFailure.reset();
        return true;
    }
};

class ScriptedPowerSource final : public PowerSource {
public:
    void observe(Observer observer) override { state().powerObserver = std::move(observer); }
};

class ScriptedRemote final : public remote::Service {
public:
    void serve(remote::Handler handler) override { state().remoteHandler = std::move(handler); }
    void publish(const remote::State& now) override {
        auto& told = state().publishedStates;
        if (told.empty() || !(told.back() == now)) told.push_back(now);
    }
};

class ScriptedApplication final : public Application {
public:
    ScriptedApplication() {
        WaitState::Backend backend;
        backend.wake = [] { wakeMainThread(); };
        // Carried out when the test runs the main queue, as a loop would after the wait.
        backend.finishQuit = [] { dispatchAsyncMain([] { sharedApplication()->terminate(nullptr); }); };
        waitState().setBackend(std::move(backend));
    }

    // Tests drive the loop themselves; run() only delivers the launch callback.
    void run() override {
        ++state().launches;
        if (auto d = delegate()) d->applicationDidFinishLaunching({});
    }
    void terminate(const void*) override {
        if (state().terminateRequested) return;
        if (waitState().putOffQuit()) return;
        state().terminateRequested = true;
        if (auto d = delegate()) d->applicationWillTerminate({});
    }
};

}  // namespace

// ---- backend entry points ----

double Font::smallSystemFontSize() { return 11.0; }

Date currentDate() { return state().clock; }

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto t = std::make_shared<ScriptedTimer>(interval, repeats, std::move(block));
    RunLoop::mainRunLoop()->addTimer(t, RunLoopMode::Default);
    return t;
}

std::shared_ptr<RunLoop> RunLoop::mainRunLoop() {
    static auto loop = std::make_shared<ScriptedRunLoop>();
    return loop;
}

void dispatchAsyncMain(std::function<void()> task) {
    auto& q = mainQueue();
    {
        std::lock_guard lock(q.mutex);
        q.tasks.push_back(std::move(task));
    }
    q.cv.notify_all();
}

std::shared_ptr<StatusBar> StatusBar::systemStatusBar() {
    static auto bar = std::make_shared<ScriptedStatusBar>();
    return bar;
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    static auto bundle = std::make_shared<ScriptedBundle>();
    return bundle;
}

std::shared_ptr<Image> Image::initWithContentsOfFile(const std::string& path) {
    // A PNG is recognised by its signature and its header chunk, which holds the size.
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return nullptr;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(sig, sig + 8, head) || std::string(reinterpret_cast<char*>(head + 12), 4) != "IHDR") return nullptr;
    auto be32 = [&](int at) {
        return (std::uint32_t(head[at]) << 24) | (std::uint32_t(head[at + 1]) << 16) |
               (std::uint32_t(head[at + 2]) << 8) | std::uint32_t(head[at + 3]);
    };
    std::uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0) return nullptr;
    return std::make_shared<Image>(path, Size{double(w), double(h)});
}

long Alert::runModal() {
    state().alerts.push_back({messageText(), informativeText()});
    return 1000;
}

std::shared_ptr<Workspace> Workspace::sharedWorkspace() {
    static auto ws = std::make_shared<ScriptedWorkspace>();
    return ws;
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    static auto d = std::make_shared<ScriptedDefaults>();
    return d;
}

std::shared_ptr<AppService> AppService::mainAppService() {
    static auto s = std::make_shared<ScriptedAppService>();
    return s;
}

std::shared_ptr<Application> Application::sharedApplication() {
    static auto app = std::make_shared<ScriptedApplication>();
    return app;
}

std::shared_ptr<PowerSource> PowerSource::systemPowerSource() {
    static auto source = std::make_shared<ScriptedPowerSource>();
    return source;
}

std::shared_ptr<ConditionWatch> ConditionWatch::create(Condition condition, const std::vector<std::string>& programNames) {
    if (state().unavailable.count(condition)) return nullptr;
    auto watch = std::make_shared<ScriptedConditionWatch>(condition, programNames);
    state().watches[condition].push_back(watch);
    return watch;
}

std::optional<std::string> whyUnavailable(Condition condition) {
    if (state().unavailable.count(condition)) return std::string("unavailable in this test");
    return std::nullopt;
}

bool showSettingsWindow() {
    if (!state().windowsCanShow) return false;
    ++state().settingsWindowShows;
    return true;
}

std::shared_ptr<remote::Service> remote::Service::shared() {
    static auto service = std::make_shared<ScriptedRemote>();
    return service;
}

void showNotice(const std::string& title, const std::string& body) { state().notices.push_back({title, body}); }

std::string toolPath(std::string_view name) { return state().toolDir + "/" + std::string(name); }

// The tests' main thread simply blocks while it waits for a child.
namespace {
struct Waiting {
    std::mutex mutex;
    std::condition_variable cv;
};
Waiting& waiting() {
    static Waiting* w = new Waiting;  // a child's exit may still wake it while the tests end
    return *w;
}
}  // namespace

bool waitOnMainThread(const std::function<bool()>& done, WaitDeadline deadline) {
    WaitScope scope;
    if (auto observer = state().waitObserver) observer();
    std::unique_lock lock(waiting().mutex);
    while (!done()) {
        // A query is given up when a quit is asked for meanwhile (main_thread_wait.h).
        if (deadline && waitState().quitPending()) return false;
        if (!deadline) {
            waiting().cv.wait(lock);
        } else if (waiting().cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
            return done();
        }
    }
    return true;
}

void wakeMainThread() {
    std::lock_guard lock(waiting().mutex);
    waiting().cv.notify_all();
}

// ---- test controls ----

namespace testing {

void reset() {
    for (auto& t : state().timers) t->invalidate();
    state() = State{};
    std::lock_guard lock(mainQueue().mutex);
    mainQueue().tasks.clear();
}

Date now() { return state().clock; }
void setNow(Date date) { state().clock = date; }
void jump(TimeInterval seconds) { state().clock = dateByAddingTimeInterval(state().clock, seconds); }

void advance(TimeInterval seconds) {
    const Date target = dateByAddingTimeInterval(state().clock, seconds);
    for (;;) {
        pruneTimers();
        std::shared_ptr<ScriptedTimer> next;
        for (auto& t : state().timers) {
            if (t->isValid() && t->fireDate_ <= target && (!next || t->fireDate_ < next->fireDate_)) next = t;
        }
        if (!next) break;
        if (next->fireDate_ > state().clock) state().clock = next->fireDate_;
        next->fire();
    }
    pruneTimers();
    state().clock = target;
}

std::vector<TimerInfo> scheduledTimers() {
    pruneTimers();
    std::vector<TimerInfo> out;
    for (auto& t : state().timers) out.push_back({t->interval_, t->repeats_, t->common_, t->fireDate_});
    return out;
}

int runMainQueue() {
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mainQueue().mutex);
            if (mainQueue().tasks.empty()) return ran;
            task = std::move(mainQueue().tasks.front());
            mainQueue().tasks.pop_front();
        }
        task();
        ++ran;
    }
}

bool waitForMainQueue(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mainQueue().mutex);
        if (!mainQueue().cv.wait_for(lock, timeout, [] { return !mainQueue().tasks.empty(); })) return false;
    }
    runMainQueue();
    return true;
}

void setStatusBarThickness(double points) { state().thickness = points; }
void setStatusItemsHaveButton(bool haveButton) { state().itemsHaveButton = haveButton; }
std::vector<std::shared_ptr<StatusItem>> statusItems() { return state().items; }
void setResourceDirectory(const std::string& path) { state().resourceDir = path; }
void setToolDirectory(const std::string& path) { state().toolDir = path; }
std::vector<ShownAlert> shownAlerts() { return state().alerts; }
std::vector<std::string> openedURLs() { return state().urls; }
void setOpenURLSucceeds(bool succeeds) { state().openSucceeds = succeeds; }
void setDefault(const std::string& key, DefaultsValue value) { state().defaults[key] = std::move(value); }
std::optional<DefaultsValue> storedDefault(const std::string& key) {
    return UserDefaults::standardUserDefaults()->objectForKey(key);
}
void setLoginStatus(AppServiceStatus status) { state().loginStatus = status; }
void setStatusAfterRegister(AppServiceStatus status) { state().afterRegister = status; }
void failNextLoginChange(const std::string& description) { state().loginFailure = description; }
std::vector<std::string> loginCalls() { return state().loginCalls; }
void setWaitObserver(std::function<void()> observer) { state().waitObserver = std::move(observer); }

bool powerSourceObserved() { return static_cast<bool>(state().powerObserver); }
void setPowerState(const std::optional<PowerState>& power) {
    // A copy: the observer may replace itself while it runs.
    if (auto observer = state().powerObserver) observer(power);
}
std::vector<ShownNotice> shownNotices() { return state().notices; }

bool remoteServed() { return static_cast<bool>(state().remoteHandler); }
std::optional<remote::Answer> sendRemote(const remote::Request& request) {
    std::optional<remote::Answer> out;
    if (auto handler = state().remoteHandler) handler(request, [&out](const remote::Answer& answer) { out = answer; });
    return out;
}
std::vector<remote::State> publishedStates() { return state().publishedStates; }

void setStringListDefault(const std::string& key, std::vector<std::string> value) {
    state().lists[key] = std::move(value);
}
std::optional<std::vector<std::string>> storedStringList(const std::string& key) {
    auto it = state().lists.find(key);
    if (it == state().lists.end()) return std::nullopt;
    return it->second;
}
void tellDefaultsChanged() {
    if (auto observer = state().defaultsObserver) observer();
}

namespace {
// The watches of `condition` still alive.
std::vector<std::shared_ptr<ScriptedConditionWatch>> liveWatches(Condition condition) {
    std::vector<std::shared_ptr<ScriptedConditionWatch>> live;
    for (auto& weak : state().watches[condition])
        if (auto watch = weak.lock()) live.push_back(watch);
    return live;
}
}  // namespace

void setConditionUnavailable(Condition condition) { state().unavailable.insert(condition); }
bool conditionWatched(Condition condition) {
    for (auto& watch : liveWatches(condition))
        if (watch->observer_) return true;
    return false;
}
std::vector<std::string> watchedProgramNames() {
    for (auto& watch : liveWatches(Condition::ProgramRunning))
        if (watch->observer_) return watch->names_;
    return {};
}
void setCondition(Condition condition, bool holds) {
    for (auto& watch : liveWatches(condition))
        if (auto observer = watch->observer_) observer(holds);
}
int settingsWindowShows() { return state().settingsWindowShows; }
void setWindowsCanShow(bool canShow) { state().windowsCanShow = canShow; }

bool terminateRequested() { return state().terminateRequested; }
int launchCount() { return state().launches; }

}  // namespace testing
}  // namespace platform
