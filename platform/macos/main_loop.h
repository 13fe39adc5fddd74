#pragma once
// Work handed to the main thread from anywhere (Objective-C++ only).
#include <CoreFoundation/CoreFoundation.h>

namespace platform {

// Runs `block` on the main run loop in the common modes, in the order handed over, and wakes
// the loop. Unlike the main dispatch queue, which the run loop does not serve while one of
// its blocks is running, this reaches a wait that runs inside such a block too.
inline void performOnMainLoop(void (^block)(void)) {
    CFRunLoopRef main = CFRunLoopGetMain();
    CFRunLoopPerformBlock(main, kCFRunLoopCommonModes, block);
    CFRunLoopWakeUp(main);
}

}  // namespace platform
