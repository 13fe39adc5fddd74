// Conditions on macOS, each followed through the system's own events and checked only when
// one comes.
//
// Fullscreen: the presentation options that the active application has put into effect
// (NSApplication's currentSystemPresentationOptions, which AppKit lets us observe as they
// change, also for another application), read again when another application becomes the
// active one or the Space changes. A window in macOS's own full screen, or an application that
// hides the menu bar outright (a game, a slideshow), sets them. A window merely sized to
// cover the screen, without either, is not seen: nothing public tells of it.
// MediaPlaying: macOS offers no public way to know that another program plays media.
// ProgramRunning: the process table (running_programs.h) is read when an application starts
// or ends (NSWorkspace tells of those) and, because command-line programs are no
// applications and nothing tells of them, every kProgramPoll seconds while the list is not empty.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/condition_watch.h"
#include "platform/macos/running_programs.h"
#include "platform/settings_texts.h"

// Calls its block (on whatever thread AppKit reports from) when an observed key path changes.
@interface ZBKeyPathObserver : NSObject
- (instancetype)initWithBlock:(void (^)(void))block;
@end

@implementation ZBKeyPathObserver {
    void (^_block)(void);
}

- (instancetype)initWithBlock:(void (^)(void))block {
    self = [super init];
    if (self) _block = [block copy];
    return self;
}

- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary*)change
                       context:(void*)context {
    (void)keyPath;
    (void)object;
    (void)change;
    (void)context;
    _block();
}

@end

namespace platform {
namespace {

constexpr NSTimeInterval kProgramPoll = 10;
NSString* const kOptionsKeyPath = @"currentSystemPresentationOptions";
// The system may move the poll by this much to wake the processor less often.
constexpr NSTimeInterval kProgramPollTolerance = 2;

// What each condition's watch shares: the observer, told of the first answer and of changes.
class EventWatch : public ConditionWatch, public std::enable_shared_from_this<EventWatch> {
public:
    ~EventWatch() override {
        NSNotificationCenter* center = [[NSWorkspace sharedWorkspace] notificationCenter];
        for (id token in tokens_) [center removeObserver:token];
    }

    void watch(Observer observer) override {
        observer_ = std::move(observer);
        start();
        // The first answer comes after this call has returned.
        checkLater();
    }

protected:
    // Whether the condition holds now; nothing when that cannot be told this time.
    virtual std::optional<bool> holds() = 0;
    virtual void start() = 0;

    // On the main thread.
    void check() {
        const auto now = holds();
        if (!now || (known_ && *now == last_)) return;
        known_ = true;
        last_ = *now;
        if (observer_) observer_(*now);
    }

    // From any thread.
    void checkLater() {
        std::weak_ptr<EventWatch> weak = weak_from_this();
        dispatch_async(dispatch_get_main_queue(), ^{
            if (auto self = weak.lock()) self->check();
        });
    }

    void followWorkspace(NSNotificationName name) {
        std::weak_ptr<EventWatch> weak = weak_from_this();
        NSNotificationCenter* center = [[NSWorkspace sharedWorkspace] notificationCenter];
        id token = [center addObserverForName:name
                                       object:nil
                                        queue:[NSOperationQueue mainQueue]
                                   usingBlock:^(NSNotification* note) {
                                       (void)note;
                                       if (auto self = weak.lock()) self->check();
                                   }];
        [tokens_ addObject:token];
    }

private:
    Observer observer_;
    bool known_ = false;
    bool last_ = false;
    NSMutableArray* tokens_ = [NSMutableArray array];
};

class FullscreenWatch final : public EventWatch {
public:
    ~FullscreenWatch() override {
        if (optionsObserver_) [NSApp removeObserver:optionsObserver_ forKeyPath:kOptionsKeyPath];
    }

private:
    void start() override {
        followWorkspace(NSWorkspaceDidActivateApplicationNotification);
        followWorkspace(NSWorkspaceActiveSpaceDidChangeNotification);
        if (!NSApp) return;
        std::weak_ptr<FullscreenWatch> weak = std::static_pointer_cast<FullscreenWatch>(shared_from_this());
        optionsObserver_ = [[ZBKeyPathObserver alloc] initWithBlock:^{
            if (auto self = weak.lock()) self->checkLater();
        }];
        [NSApp addObserver:optionsObserver_ forKeyPath:kOptionsKeyPath options:0 context:nullptr];
    }

    std::optional<bool> holds() override {
        if (!NSApp) return std::nullopt;
        const NSApplicationPresentationOptions options = [NSApp currentSystemPresentationOptions];
        return (options & (NSApplicationPresentationFullScreen | NSApplicationPresentationHideMenuBar)) != 0;
    }

    ZBKeyPathObserver* optionsObserver_ = nil;
};

class ProgramWatch final : public EventWatch {
public:
    explicit ProgramWatch(std::vector<std::string> names) : names_(std::move(names)) {}
    ~ProgramWatch() override { [timer_ invalidate]; }

private:
    void start() override {
        // An empty list never holds, and costs nothing.
        if (names_.empty()) return;
        followWorkspace(NSWorkspaceDidLaunchApplicationNotification);
        followWorkspace(NSWorkspaceDidTerminateApplicationNotification);
        std::weak_ptr<ProgramWatch> weak = std::static_pointer_cast<ProgramWatch>(shared_from_this());
        timer_ = [NSTimer timerWithTimeInterval:kProgramPoll
                                        repeats:YES
                                          block:^(NSTimer* fired) {
                                              (void)fired;
                                              if (auto self = weak.lock()) self->check();
                                          }];
        [timer_ setTolerance:kProgramPollTolerance];
        [[NSRunLoop mainRunLoop] addTimer:timer_ forMode:NSRunLoopCommonModes];
    }

    std::optional<bool> holds() override { return mac::anyProgramRunning(names_); }

    std::vector<std::string> names_;
    NSTimer* timer_ = nil;
};

}  // namespace

std::shared_ptr<ConditionWatch> ConditionWatch::create(Condition condition,
                                                       const std::vector<std::string>& programNames) {
    switch (condition) {
        case Condition::Fullscreen:
            return std::make_shared<FullscreenWatch>();
        case Condition::MediaPlaying:
            return nullptr;
        case Condition::ProgramRunning:
            return std::make_shared<ProgramWatch>(programNames);
    }
    return nullptr;
}

std::optional<std::string> whyUnavailable(Condition condition) {
    if (condition == Condition::MediaPlaying) return std::string(settings_texts::kMediaUnavailableHere);
    return std::nullopt;
}

}  // namespace platform
