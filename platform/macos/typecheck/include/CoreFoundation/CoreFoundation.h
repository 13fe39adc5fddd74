// The little of CoreFoundation that the macOS backend uses beside Foundation: the types that
// IOKit's power-source calls take and return, releasing them, bridging them to Foundation
// objects, and a run-loop source and blocks on the main run loop.
//
// Linux type check only: GNUstep has no CoreFoundation. Written from the documented interface.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#import <Foundation/Foundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const void* CFTypeRef;
typedef long CFIndex;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;

extern const CFRunLoopMode kCFRunLoopCommonModes;

void CFRelease(CFTypeRef object);
CFRunLoopRef CFRunLoopGetMain(void);
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
// The mode is a mode's name or an array of names; the block is copied.
void CFRunLoopPerformBlock(CFRunLoopRef loop, CFTypeRef mode, void (^block)(void));
void CFRunLoopWakeUp(CFRunLoopRef loop);

#ifdef __cplusplus
}
#endif

// Foundation's inline bridge on a Mac: hands a +1 CoreFoundation object over to ARC.
inline id CFBridgingRelease(CFTypeRef object) {
    return (__bridge_transfer id)object;
}
