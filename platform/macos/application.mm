// The application object on macOS: NSApplication with a delegate that forwards to ours, the
// orderly end on signals, and the waits for tools during which events go on being handled.
#import <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/application.h"
#include "platform/macos/main_loop.h"
#include "platform/main_thread_wait.h"
#include "platform/remote.h"
#include "platform/settings_window.h"
#include "platform/wait_state.h"

namespace {
// Wakes a wait that sleeps in nextEventMatchingMask: an event of our own, which nothing handles.
// Posted straight to the event queue (allowed from any thread), not through the main dispatch
// queue: a wait that runs inside a main-queue block would never see that queue served.
void nudgeEventLoop() {
    NSEvent* nudge = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                        location:NSZeroPoint
                                   modifierFlags:0
                                       timestamp:0
                                    windowNumber:0
                                         context:nil
                                         subtype:0
                                           data1:0
                                           data2:0];
    [NSApp postEvent:nudge atStart:NO];
}
}  // namespace

// NSApplication's delegate: hands the two lifecycle callbacks to the program's delegate.
@interface ZBApplicationDelegate : NSObject <NSApplicationDelegate>
@end

@implementation ZBApplicationDelegate

// The handlers of Apple events from outside (remote.mm) are in place before the first one is
// handled: a URL that launched the program arrives right after this.
- (void)applicationWillFinishLaunching:(NSNotification*)notification {
    (void)notification;
    platform::remote::Service::shared();
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    (void)notification;
    if (auto delegate = platform::Application::sharedApplication()->delegate()) {
        delegate->applicationDidFinishLaunching({});
    }
}

// Never NSTerminateLater: AppKit would then wait for the reply in a loop of its own inside
// terminate:, inside our wait, which cannot end before that loop does. During a wait the
// quit is refused and put off; it is asked for again once the wait is over (wait_state.h).
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    (void)sender;
    return platform::waitState().answerSystemQuit() == platform::WaitState::QuitAnswer::Now ? NSTerminateNow
                                                                                            : NSTerminateCancel;
}

- (void)applicationWillTerminate:(NSNotification*)notification {
    (void)notification;
    if (auto delegate = platform::Application::sharedApplication()->delegate()) {
        delegate->applicationWillTerminate({});
    }
}

// Opened again (from the Finder, the Dock, `open -a`) while it runs: a menu-bar program has no
// window to bring forward, so it shows its settings.
- (BOOL)applicationShouldHandleReopen:(NSApplication*)sender hasVisibleWindows:(BOOL)hasVisibleWindows {
    (void)sender;
    (void)hasVisibleWindows;
    platform::showSettingsWindow();
    return NO;
}

// Nothing of ours is restored; saying so keeps macOS 14 from warning at every launch.
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app {
    (void)app;
    return YES;
}

@end

namespace platform {
namespace {

NSApplicationActivationPolicy nativePolicy(ActivationPolicy policy) {
    switch (policy) {
        case ActivationPolicy::Regular:
            return NSApplicationActivationPolicyRegular;
        case ActivationPolicy::Accessory:
            return NSApplicationActivationPolicyAccessory;
        case ActivationPolicy::Prohibited:
            return NSApplicationActivationPolicyProhibited;
    }
    return NSApplicationActivationPolicyRegular;
}

// Caught, so that the signal does not end the process, yet does nothing itself: the dispatch
// source does the work. Not SIG_IGN: an ignored signal stays ignored in a child after exec,
// and the keep-awake child could then not be ended by SIGTERM; a caught one is reset.
void noteSignal(int) {}

// SIGTERM, SIGINT and SIGHUP (a kill, a closed terminal) end the program as the quit entry
// does, so that a setting switched on by lid-closed mode is switched off again. Delivered
// on the main run loop, which also serves a wait already under way.
void endOnSignals() {
    static NSMutableArray* sources = [NSMutableArray array];
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
        dispatch_source_t source = dispatch_source_create(DISPATCH_SOURCE_TYPE_SIGNAL, static_cast<uintptr_t>(sig), 0,
                                                          dispatch_get_global_queue(QOS_CLASS_UTILITY, 0));
        dispatch_source_set_event_handler(source, ^{
            performOnMainLoop(^{
                Application::sharedApplication()->terminate(nullptr);
            });
        });
        dispatch_resume(source);
        [sources addObject:source];
    }
}

class MacApplication final : public Application {
public:
    MacApplication() {
        WaitState::Backend backend;
        backend.wake = [] { nudgeEventLoop(); };
        backend.finishQuit = [] {
            // After the action that waited has finished, not in its middle; and after the
            // requests held for the wait's end (remote.mm), queued just before on the same
            // loop, have been answered. Should a new wait have begun by then, it is put off
            // again; a system quit refused meanwhile is asked for here once more.
            performOnMainLoop(^{
                Application::sharedApplication()->terminate(nullptr);
            });
        };
        waitState().setBackend(std::move(backend));
    }

    void run() override {
        NSApplication* app = [NSApplication sharedApplication];
        // NSApplication holds its delegate weakly; this one lives as long as the program.
        static ZBApplicationDelegate* forwarder = [[ZBApplicationDelegate alloc] init];
        [app setDelegate:forwarder];
        // The policy chosen before run() takes effect here, before anything is shown.
        [app setActivationPolicy:nativePolicy(activationPolicy())];
        endOnSignals();
        [app run];
    }

    // NSApplication tells the delegate (applicationWillTerminate:), then ends the process.
    void terminate(const void*) override {
        // Inside a wait: an alert is dismissed and a query given up at once; a change the
        // user is being asked about finishes first. Then the program ends.
        if (waitState().putOffQuit()) return;
        [[NSApplication sharedApplication] terminate:nil];
    }
};

}  // namespace

std::shared_ptr<Application> Application::sharedApplication() {
    static auto app = std::make_shared<MacApplication>();
    return app;
}

// Waiting for a tool: events go on being handled (so the password dialog of another process
// does not leave us with a spinning cursor and clicks queued for later), while the status
// item is disabled (wait_state.h). A child's exit or output nudges the loop when something
// changes, so nothing polls.
bool waitOnMainThread(const std::function<bool()>& done, WaitDeadline deadline) {
    using Clock = std::chrono::steady_clock;
    NSApplication* app = NSApp;
    if (!app || ![NSThread isMainThread]) {
        // Before the application exists (or off the main thread) there are no events to handle.
        while (!done()) @autoreleasepool {
            if (deadline && Clock::now() >= *deadline) return false;
            [NSThread sleepForTimeInterval:0.01];
        }
        return true;
    }
    WaitScope scope;
    for (;;) @autoreleasepool {
        // Each pass's events and dates go with the pass, not at the end of a long wait.
        if (done()) return true;
        if (deadline && (Clock::now() >= *deadline || waitState().quitPending())) return false;
        NSDate* until = [NSDate distantFuture];
        if (deadline) {
            const double left = std::chrono::duration<double>(*deadline - Clock::now()).count();
            until = [NSDate dateWithTimeIntervalSinceNow:std::max(0.0, left)];
        }
        NSEvent* event = [app nextEventMatchingMask:NSEventMaskAny
                                          untilDate:until
                                             inMode:NSDefaultRunLoopMode
                                            dequeue:YES];
        if (event) [app sendEvent:event];
    }
}

// Safe from any thread (see nudgeEventLoop).
void wakeMainThread() {
    @autoreleasepool {
        nudgeEventLoop();
    }
}

}  // namespace platform
