// The login-item service as the macOS backend uses it (ServiceManagement, macOS 13).
//
// Linux type check only: GNUstep has no ServiceManagement. Written from the documented
// interface; the enumerators carry the documented raw values.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, SMAppServiceStatus) {
    SMAppServiceStatusNotRegistered = 0,
    SMAppServiceStatusEnabled = 1,
    SMAppServiceStatusRequiresApproval = 2,
    SMAppServiceStatusNotFound = 3,
};

@interface SMAppService : NSObject
@property(class, readonly) SMAppService* mainAppService;
@property(readonly) SMAppServiceStatus status;
- (BOOL)registerAndReturnError:(NSError**)error;
- (BOOL)unregisterAndReturnError:(NSError**)error;
+ (void)openSystemSettingsLoginItems;
@end
