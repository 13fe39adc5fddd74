#pragma once
// Follows the preference store for whoever must hear of its changes: the controller (through
// UserDefaults::observeChanges) and the settings window. Objective-C++ only.
#import <Foundation/Foundation.h>

// Calls its block on the main thread after the store may have changed, at most once per turn
// of the main loop however many keys changed, and never inside the setter that changed it.
// Nothing is called once -stop has run or the object is gone.
@interface ZBDefaultsFollower : NSObject
- (instancetype)initWithBlock:(void (^)(void))block;
- (void)stop;
@end
