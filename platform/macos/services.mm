// System services on macOS: time, timers, the main run loop and main queue, preferences,
// the alert, the workspace, launch at login (ServiceManagement) and the tools' paths.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>
#include <dispatch/dispatch.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/alert.h"
#include "platform/login_item.h"
#include "platform/macos/defaults_follower.h"
#include "platform/macos/strings.h"
#include "platform/responder.h"
#include "platform/timer.h"
#include "platform/tools.h"
#include "platform/user_defaults.h"
#include "platform/wait_state.h"
#include "platform/workspace.h"

namespace platform {
namespace {

// ---- timers ----

class MacTimer final : public Timer, public std::enable_shared_from_this<MacTimer> {
public:
    MacTimer(TimeInterval interval, bool repeats, Block block)
        : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

    // Scheduled on the current run loop, in the default mode. Callers are on the main
    // thread, so that is the main run loop.
    void schedule() {
        // The run loop holds the system's timer, and through its block this one: a
        // scheduled timer lives until it is invalidated, whoever else lets go of it.
        std::shared_ptr<MacTimer> self = shared_from_this();
        timer_ = [NSTimer scheduledTimerWithTimeInterval:interval_
                                                 repeats:repeats_
                                                   block:^(NSTimer* fired) {
                                                       (void)fired;
                                                       self->fire();
                                                   }];
    }

    // A timer the user watches (one that fires in every mode, also in an open menu) must keep
    // its second: a program without windows may otherwise be napped and its timer slowed to a
    // few seconds. The activity still lets the machine sleep when idle.
    void holdOffNap() {
        if (activity_ || !repeats_) return;
        activity_ = [[NSProcessInfo processInfo] beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                                                                   reason:@"A countdown is on screen"];
    }

    void invalidate() override {
        block_ = nullptr;
        if (activity_) {
            [[NSProcessInfo processInfo] endActivity:activity_];
            activity_ = nil;
        }
        NSTimer* timer = timer_;
        timer_ = nil;
        [timer invalidate];
        // Letting go of the system's timer lets go of its block, and with it maybe the last
        // hold on this object: nothing below may touch a member.
    }
    bool isValid() const override { return timer_ && [timer_ isValid]; }
    TimeInterval timeInterval() const override { return interval_; }

    NSTimer* native() const { return timer_; }

private:
    void fire() {
        if (!block_) return;
        // The block may invalidate this timer, which drops block_ while it runs.
        Block block = block_;
        if (!repeats_) {
            // A one-shot timer is spent once it fires.
            timer_ = nil;
            block_ = nullptr;
        }
        block(*this);
    }

    TimeInterval interval_;
    bool repeats_;
    Block block_;
    NSTimer* timer_ = nil;
    id<NSObject> activity_ = nil;
};

class MacRunLoop final : public RunLoop {
public:
    void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode) override {
        auto mac = std::dynamic_pointer_cast<MacTimer>(timer);
        if (!mac || !mac->isValid()) return;
        // The common modes include the one in which an open menu is tracked.
        [[NSRunLoop mainRunLoop] addTimer:mac->native()
                                  forMode:mode == RunLoopMode::Common ? NSRunLoopCommonModes : NSDefaultRunLoopMode];
        if (mode == RunLoopMode::Common) mac->holdOffNap();
    }
};

// ---- preferences ----

std::optional<DefaultsValue> defaultsValue(id object) {
    if (!object) return std::nullopt;
    if ([object isKindOfClass:[NSNumber class]]) {
        NSNumber* number = object;
        // Booleans are stored as chars ('c'), or as C++ bools ('B') where BOOL is one.
        const char* type = [number objCType];
        if (type && (type[0] == 'c' || type[0] == 'B')) return DefaultsValue{static_cast<bool>([number boolValue])};
        if (type && (type[0] == 'f' || type[0] == 'd')) return DefaultsValue{[number doubleValue]};
        return DefaultsValue{static_cast<std::int64_t>([number longLongValue])};
    }
    if ([object isKindOfClass:[NSString class]]) return DefaultsValue{fromNSString(object)};
    // Any other kind (data, date, list) is still a stored value, and not a boolean:
    // it reads as its description, which no caller takes for one.
    return DefaultsValue{fromNSString([object description])};
}

class MacUserDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> objectForKey(const std::string& key) const override {
        return defaultsValue([[NSUserDefaults standardUserDefaults] objectForKey:toNSString(key)]);
    }
    void setBool(bool value, const std::string& key) override {
        [[NSUserDefaults standardUserDefaults] setBool:value forKey:toNSString(key)];
    }
    void setInteger(std::int64_t value, const std::string& key) override {
        [[NSUserDefaults standardUserDefaults] setInteger:static_cast<NSInteger>(value) forKey:toNSString(key)];
    }
    // The texts of a stored list, anything else in it skipped; a lone text is a list of one.
    std::optional<std::vector<std::string>> stringListForKey(const std::string& key) const override {
        id stored = [[NSUserDefaults standardUserDefaults] objectForKey:toNSString(key)];
        if ([stored isKindOfClass:[NSString class]]) return std::vector<std::string>{fromNSString(stored)};
        if (![stored isKindOfClass:[NSArray class]]) return std::nullopt;
        std::vector<std::string> out;
        for (id item in static_cast<NSArray*>(stored)) {
            if ([item isKindOfClass:[NSString class]]) out.push_back(fromNSString(item));
        }
        return out;
    }
    void setStringList(const std::vector<std::string>& value, const std::string& key) override {
        NSMutableArray* list = [NSMutableArray arrayWithCapacity:value.size()];
        for (const auto& item : value) [list addObject:toNSString(item)];
        [[NSUserDefaults standardUserDefaults] setObject:list forKey:toNSString(key)];
    }
    void observeChanges(std::function<void()> observer) override {
        [follower_ stop];
        follower_ = nil;
        if (!observer) return;
        auto held = std::make_shared<std::function<void()>>(std::move(observer));
        follower_ = [[ZBDefaultsFollower alloc] initWithBlock:^{
            (*held)();
        }];
    }

private:
    ZBDefaultsFollower* follower_ = nil;
};

// ---- workspace ----

class MacWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override {
        NSURL* address = [NSURL URLWithString:toNSString(url)];
        return address && [[NSWorkspace sharedWorkspace] openURL:address];
    }
};

// ---- launch at login ----

AppServiceStatus appServiceStatus(SMAppServiceStatus status) {
    switch (status) {
        case SMAppServiceStatusNotRegistered:
            return AppServiceStatus::NotRegistered;
        case SMAppServiceStatusEnabled:
            return AppServiceStatus::Enabled;
        case SMAppServiceStatusRequiresApproval:
            return AppServiceStatus::RequiresApproval;
        case SMAppServiceStatusNotFound:
            return AppServiceStatus::NotFound;
    }
    // A status added after this was written is not "enabled".
    return AppServiceStatus::NotFound;
}

class MacAppService final : public AppService {
public:
    // The system holds the registration: every call asks it afresh.
    AppServiceStatus status() const override { return appServiceStatus([[SMAppService mainAppService] status]); }

    bool registerAndReturnError(Error* error) override {
        SMAppService* service = [SMAppService mainAppService];
        // Registered already, but waiting for the person's approval: registering again changes
        // nothing, so take them to where they can approve it.
        if ([service status] == SMAppServiceStatusRequiresApproval) {
            [SMAppService openSystemSettingsLoginItems];
            return true;
        }
        NSError* failure = nil;
        BOOL ok = [service registerAndReturnError:&failure];
        return report(ok, failure, error);
    }

    bool unregisterAndReturnError(Error* error) override {
        NSError* failure = nil;
        BOOL ok = [[SMAppService mainAppService] unregisterAndReturnError:&failure];
        return report(ok, failure, error);
    }

private:
    static bool report(BOOL ok, NSError* failure, Error* error) {
        if (!ok && error) error->localizedDescription = fromNSString([failure localizedDescription]);
        return ok;
    }
};

}  // namespace

// ---- backend entry points ----

Date currentDate() {
    return Date(std::chrono::duration<double>([[NSDate date] timeIntervalSince1970]));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto timer = std::make_shared<MacTimer>(interval, repeats, std::move(block));
    timer->schedule();
    return timer;
}

std::shared_ptr<RunLoop> RunLoop::mainRunLoop() {
    static auto loop = std::make_shared<MacRunLoop>();
    return loop;
}

void dispatchAsyncMain(std::function<void()> task) {
    dispatch_async(dispatch_get_main_queue(), ^{
        task();
    });
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    static auto defaults = std::make_shared<MacUserDefaults>();
    return defaults;
}

std::shared_ptr<Workspace> Workspace::sharedWorkspace() {
    static auto workspace = std::make_shared<MacWorkspace>();
    return workspace;
}

std::shared_ptr<AppService> AppService::mainAppService() {
    static auto service = std::make_shared<MacAppService>();
    return service;
}

long Alert::runModal() {
    NSAlert* alert = [[NSAlert alloc] init];
    [alert setMessageText:toNSString(messageText())];
    [alert setInformativeText:toNSString(informativeText())];
    // A program without a Dock icon is never the active one: without this its alert
    // would open behind the window in front. Deprecated in macOS 14 for a cooperative
    // activation that an accessory program cannot ask for; it still brings the alert forward.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    [[NSApplication sharedApplication] activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
    // A quit request does not wait for the person to read the alert.
    WaitScope waiting;
    const int listener = waitState().addQuitListener([] { [NSApp abortModal]; });
    const long answer = waitState().quitPending() ? NSModalResponseAbort : [alert runModal];
    waitState().removeQuitListener(listener);
    return answer;
}

std::string toolPath(std::string_view name) {
    // The system's own tools, at their fixed places. Any other name has none, and a task
    // given an empty path fails to launch.
    struct Tool {
        std::string_view name;
        const char* path;
    };
    static constexpr Tool kTools[] = {
        {"caffeinate", "/usr/bin/caffeinate"},
        {"pmset", "/usr/bin/pmset"},
        {"osascript", "/usr/bin/osascript"},
    };
    for (const auto& tool : kTools) {
        if (tool.name == name) return tool.path;
    }
    return std::string();
}

}  // namespace platform
