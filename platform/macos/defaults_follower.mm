// Two sources, because neither sees every change. NSUserDefaultsDidChangeNotification comes
// for this process's own writes, of any key, but on some versions of macOS not for another
// process's (`defaults write`, a script). Key-value observing of a key on the standard
// defaults does see another process's writes (the preferences daemon tells the process), but
// only of the keys observed: the settings' keys.
#include "platform/macos/defaults_follower.h"

#include <dispatch/dispatch.h>

#include <atomic>
#include <memory>

#include "platform/settings.h"

namespace {

namespace settings = platform::settings;

constexpr const char* kFollowedKeys[] = {
    settings::kKeepAwakeWhileFullscreen, settings::kKeepAwakeWhileMediaPlays, settings::kKeepAwakeWhileRunning,
    settings::kAllowDisplaySleep,        settings::kBatteryGuardPercent,      settings::kNotifyAtEnd,
};

// Tells KVO callbacks meant for this class from those of a superclass.
int kObservingContext = 0;

}  // namespace

@implementation ZBDefaultsFollower {
    void (^_block)(void);
    id<NSObject> _notificationToken;
    BOOL _observing;
    // Shared with the blocks queued on the main queue: KVO may call from any thread, and a
    // queued call must find out that the follower stopped meanwhile.
    std::shared_ptr<std::atomic<bool>> _queued;
    std::shared_ptr<std::atomic<bool>> _stopped;
}

- (instancetype)initWithBlock:(void (^)(void))block {
    self = [super init];
    if (!self) return nil;
    _block = [block copy];
    _queued = std::make_shared<std::atomic<bool>>(false);
    _stopped = std::make_shared<std::atomic<bool>>(false);
    NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
    __weak ZBDefaultsFollower* weakSelf = self;
    _notificationToken = [[NSNotificationCenter defaultCenter] addObserverForName:NSUserDefaultsDidChangeNotification
                                                                           object:defaults
                                                                            queue:nil
                                                                       usingBlock:^(NSNotification* note) {
                                                                           (void)note;
                                                                           [weakSelf changed];
                                                                       }];
    for (const char* key : kFollowedKeys) {
        [defaults addObserver:self forKeyPath:@(key) options:0 context:&kObservingContext];
    }
    _observing = YES;
    return self;
}

- (void)dealloc {
    [self stop];
}

- (void)stop {
    _stopped->store(true);
    if (_notificationToken) {
        [[NSNotificationCenter defaultCenter] removeObserver:_notificationToken];
        _notificationToken = nil;
    }
    if (_observing) {
        // An observer left registered after it has gone is a crash at the next change.
        NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
        for (const char* key : kFollowedKeys) {
            [defaults removeObserver:self forKeyPath:@(key) context:&kObservingContext];
        }
        _observing = NO;
    }
}

- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary*)change
                       context:(void*)context {
    if (context != &kObservingContext) {
        [super observeValueForKeyPath:keyPath ofObject:object change:change context:context];
        return;
    }
    [self changed];
}

// Any thread. One queued call covers every change until it runs.
- (void)changed {
    if (_stopped->load() || _queued->exchange(true)) return;
    auto queued = _queued;
    auto stopped = _stopped;
    void (^block)(void) = _block;
    dispatch_async(dispatch_get_main_queue(), ^{
        queued->store(false);
        if (!stopped->load() && block) block();
    });
}

@end
