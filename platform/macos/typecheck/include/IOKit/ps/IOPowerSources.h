// IOKit's power-source calls as the macOS backend uses them.
//
// Linux type check only: GNUstep has no IOKit. Written from the documented interface; the
// enumerators carry the documented raw values.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/ps/IOPSKeys.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*IOPowerSourceCallbackType)(void* context);

typedef enum {
    kIOPSLowBatteryWarningNone = 1,
    kIOPSLowBatteryWarningEarly = 2,
    kIOPSLowBatteryWarningFinal = 3,
} IOPSLowBatteryWarningLevel;

CFTypeRef IOPSCopyPowerSourcesInfo(void);
CFArrayRef IOPSCopyPowerSourcesList(CFTypeRef blob);
CFDictionaryRef IOPSGetPowerSourceDescription(CFTypeRef blob, CFTypeRef ps);
CFStringRef IOPSGetProvidingPowerSourceType(CFTypeRef snapshot);
IOPSLowBatteryWarningLevel IOPSGetBatteryWarningLevel(void);
CFRunLoopSourceRef IOPSNotificationCreateRunLoopSource(IOPowerSourceCallbackType callback, void* context);

#ifdef __cplusplus
}
#endif
