// The power-source description keys and values the macOS backend reads (string macros, as
// on a Mac).
//
// Linux type check only: GNUstep has no IOKit. Written from the documented interface.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#define kIOPSTypeKey "Type"
#define kIOPSInternalBatteryType "InternalBattery"
#define kIOPSIsPresentKey "Is Present"
#define kIOPSCurrentCapacityKey "Current Capacity"
#define kIOPSMaxCapacityKey "Max Capacity"
#define kIOPSBatteryPowerValue "Battery Power"
