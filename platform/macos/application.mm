// The application object on macOS: NSApplication with a delegate that forwards to ours, the
// orderly end on signals, and the waits for tools during which events go on being handled.
#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/application.h"
#include "platform/main_thread_wait.h"
#include "platform/remote.h"
#include "platform/wait_state.h"

namespace {
// The system asked to quit (log-out, shut-down) during a wait: it is answered at the end.
bool gSystemQuitPending = false;

// Wakes a wait that sleeps in nextEventMatchingMask: an event of our own, which nothing handles.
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

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    (void)sender;
    if (!platform::waitState().waiting()) return NSTerminateNow;
    // Inside a wait: answered once it is over (see MacApplication).
    gSystemQuitPending = true;
    platform::waitState().putOffQuit();
    return NSTerminateLater;
}

- (void)applicationWillTerminate:(NSNotification*)notification {
    (void)notification;
    if (auto delegate = platform::Application::sharedApplication()->delegate()) {
        delegate->applicationWillTerminate({});
    }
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

// SIGTERM, SIGINT and SIGHUP (a kill, a closed terminal) end the program as the quit entry
// does, so that a setting switched on by lid-closed mode is switched off again.
void endOnSignals() {
    static NSMutableArray* sources = [NSMutableArray array];
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(sig, SIG_IGN);
        dispatch_source_t source = dispatch_source_create(DISPATCH_SOURCE_TYPE_SIGNAL, static_cast<uintptr_t>(sig), 0,
                                                          dispatch_get_main_queue());
        dispatch_source_set_event_handler(source, ^{
            Application::sharedApplication()->terminate(nullptr);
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
            const bool system = std::exchange(gSystemQuitPending, false);
            // After the action that waited has finished, not in its middle.
            dispatch_async(dispatch_get_main_queue(), ^{
                if (system) {
                    [NSApp replyToApplicationShouldTerminate:YES];
                } else {
                    [NSApp terminate:nil];
                }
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
        while (!done()) {
            if (deadline && Clock::now() >= *deadline) return false;
            [NSThread sleepForTimeInterval:0.01];
        }
        return true;
    }
    WaitScope scope;
    for (;;) {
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

// Safe from any thread: the nudge is posted from the main queue.
void wakeMainThread() {
    dispatch_async(dispatch_get_main_queue(), ^{
        nudgeEventLoop();
    });
}

}  // namespace platform
