// The Apple Event Manager's types and constants as the macOS backend uses them (CoreServices).
//
// Linux type check only: GNUstep has no CoreServices. Written from the documented interface;
// the four-character codes and result codes carry their documented values.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#include <stdint.h>

typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef int16_t AEReturnID;
typedef int32_t AETransactionID;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef unsigned char Boolean;
typedef int32_t SInt32;

enum : AEEventClass { kInternetEventClass = 0x4755524C };  // 'GURL'
enum : AEEventID { kAEGetURL = 0x4755524C };               // 'GURL'
enum : AEKeyword {
    keyDirectObject = 0x2D2D2D2D,  // '----'
    keyErrorNumber = 0x6572726E,   // 'errn'
    keyErrorString = 0x65727273,   // 'errs'
};
enum : AEReturnID { kAutoGenerateReturnID = -1 };
enum : AETransactionID { kAnyTransactionID = 0 };

// Result codes.
enum : OSErr {
    procNotFound = -600,
    connectionInvalid = -609,
    errAEEventNotHandled = -1708,
    errAETimeout = -1712,
    errAEEventNotPermitted = -1743,
};
