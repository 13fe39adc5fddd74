// The application object on macOS: NSApplication with a delegate that forwards to ours.
#import <AppKit/AppKit.h>

#include <memory>

#include "platform/application.h"

// NSApplication's delegate: hands the two lifecycle callbacks to the program's delegate.
@interface ZBApplicationDelegate : NSObject <NSApplicationDelegate>
@end

@implementation ZBApplicationDelegate

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    (void)notification;
    if (auto delegate = platform::Application::sharedApplication()->delegate()) {
        delegate->applicationDidFinishLaunching({});
    }
}

- (void)applicationWillTerminate:(NSNotification*)notification {
    (void)notification;
    if (auto delegate = platform::Application::sharedApplication()->delegate()) {
        delegate->applicationWillTerminate({});
    }
}

@end

namespace platform {
namespace {

NSApplicationActivationPolicy nativePolicy(ActivationPolicy policy) {
    switch (policy) {
        case ActivationPolicy::Regular: return NSApplicationActivationPolicyRegular;
        case ActivationPolicy::Accessory: return NSApplicationActivationPolicyAccessory;
        case ActivationPolicy::Prohibited: return NSApplicationActivationPolicyProhibited;
    }
    return NSApplicationActivationPolicyRegular;
}

class MacApplication final : public Application {
public:
    void run() override {
        NSApplication* app = [NSApplication sharedApplication];
        // NSApplication holds its delegate weakly; this one lives as long as the program.
        static ZBApplicationDelegate* forwarder = [[ZBApplicationDelegate alloc] init];
        [app setDelegate:forwarder];
        // The policy chosen before run() takes effect here, before anything is shown.
        [app setActivationPolicy:nativePolicy(activationPolicy())];
        [app run];
    }

    // NSApplication tells the delegate (applicationWillTerminate:), then ends the process.
    void terminate(const void*) override { [[NSApplication sharedApplication] terminate:nil]; }
};

}  // namespace

std::shared_ptr<Application> Application::sharedApplication() {
    static auto app = std::make_shared<MacApplication>();
    return app;
}

}  // namespace platform
