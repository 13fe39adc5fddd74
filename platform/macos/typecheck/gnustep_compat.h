// What the macOS backend expects of AppKit and Foundation that GNUstep does not declare.
//
// Used only by the Linux type check (passed with -include); a Mac build never sees it.
// Written from the documented interfaces: each entry is the selector and the types that
// the backend relies on, nothing more. Whatever GNUstep already declares stays GNUstep's,
// so a selector or a type that the backend gets wrong still fails the check.
#pragma once

#if defined(__APPLE__)
#error "gnustep_compat.h is for the Linux type check only"
#endif

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

// Application: menu-bar-only programs choose the accessory policy (macOS 10.6).
@interface NSApplication (ZanbaruqTypeCheck)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

// Status item: since macOS 10.10 it is drawn by a button that holds image and title.
@interface NSStatusItem (ZanbaruqTypeCheck)
@property(readonly, strong) NSStatusBarButton* button;
@end

// Menus: a layout direction of their own (macOS 10.11); emptied in one call (macOS 10.6).
@interface NSMenu (ZanbaruqTypeCheck)
@property NSUserInterfaceLayoutDirection userInterfaceLayoutDirection;
- (void)removeAllItems;
@end

// Menu entries can be hidden (macOS 10.5).
@interface NSMenuItem (ZanbaruqTypeCheck)
- (BOOL)isHidden;
- (void)setHidden:(BOOL)hidden;
@end

// Template images are drawn in the menu bar's own colour (macOS 10.5).
@interface NSImage (ZanbaruqTypeCheck)
- (BOOL)isTemplate;
- (void)setTemplate:(BOOL)isTemplate;
@end

// The URL and error forms of NSTask (macOS 10.13) and its exit callback (macOS 10.7).
@interface NSTask (ZanbaruqTypeCheck)
@property(copy) NSURL* executableURL;
- (BOOL)launchAndReturnError:(NSError**)error;
@property(copy) void (^terminationHandler)(NSTask* task);
@end

// Reading without raising (macOS 10.15).
@interface NSFileHandle (ZanbaruqTypeCheck)
- (NSData*)readDataToEndOfFileAndReturnError:(NSError**)error;
- (NSData*)readDataUpToLength:(NSUInteger)length error:(NSError**)error;
@end

// Reading as data comes, on a queue of the system's (macOS 10.7).
@interface NSFileHandle (ZanbaruqTypeCheckReadability)
@property(copy) void (^readabilityHandler)(NSFileHandle* handle);
@end

// The event constants by their macOS 10.12 names; GNUstep has only the older ones.
enum : unsigned long long { NSEventMaskAny = NSUIntegerMax };
enum : NSUInteger { NSEventTypeApplicationDefined = NSApplicationDefined };

// GNUstep types the separator as id<NSMenuItem>; AppKit gives an NSMenuItem.
@interface NSMenuItem (ZanbaruqTypeCheckSeparator)
+ (NSMenuItem*)separatorItem;
@end

// Apple events (Foundation): GNUstep declares the two classes, empty. Handlers, suspended
// replies (macOS 10.0) and sending with a reply (macOS 10.11).
#include <CoreServices/CoreServices.h>

typedef const struct ZanbaruqTypeCheckSuspension* NSAppleEventManagerSuspensionID;

typedef NS_OPTIONS(NSUInteger, NSAppleEventSendOptions) {
    NSAppleEventSendNoReply = 1,
    NSAppleEventSendQueueReply = 2,
    NSAppleEventSendWaitForReply = 3,
    NSAppleEventSendNeverInteract = 0x10,
    NSAppleEventSendCanInteract = 0x20,
    NSAppleEventSendAlwaysInteract = 0x30,
    NSAppleEventSendCanSwitchLayer = 0x40,
    NSAppleEventSendDontRecord = 0x1000,
    NSAppleEventSendDontExecute = 0x2000,
    NSAppleEventSendDontAnnotate = 0x10000,
    NSAppleEventSendDefaultOptions = NSAppleEventSendWaitForReply | NSAppleEventSendCanInteract,
};

@interface NSAppleEventDescriptor (ZanbaruqTypeCheck)
+ (NSAppleEventDescriptor*)appleEventWithEventClass:(AEEventClass)eventClass
                                            eventID:(AEEventID)eventID
                                   targetDescriptor:(NSAppleEventDescriptor*)targetDescriptor
                                           returnID:(AEReturnID)returnID
                                      transactionID:(AETransactionID)transactionID;
+ (instancetype)descriptorWithProcessIdentifier:(pid_t)processIdentifier;
+ (NSAppleEventDescriptor*)descriptorWithString:(NSString*)string;
+ (NSAppleEventDescriptor*)descriptorWithBoolean:(Boolean)boolean;
+ (NSAppleEventDescriptor*)descriptorWithInt32:(SInt32)signedInt;
+ (NSAppleEventDescriptor*)descriptorWithDouble:(double)doubleValue;
- (void)setParamDescriptor:(NSAppleEventDescriptor*)descriptor forKeyword:(AEKeyword)keyword;
- (NSAppleEventDescriptor*)paramDescriptorForKeyword:(AEKeyword)keyword;
@property(readonly, copy) NSString* stringValue;
@property(readonly) Boolean booleanValue;
@property(readonly) SInt32 int32Value;
@property(readonly) double doubleValue;
- (NSAppleEventDescriptor*)sendEventWithOptions:(NSAppleEventSendOptions)sendOptions
                                        timeout:(NSTimeInterval)timeoutInSeconds
                                          error:(NSError**)error;
@end

@interface NSAppleEventManager (ZanbaruqTypeCheck)
+ (NSAppleEventManager*)sharedAppleEventManager;
- (void)setEventHandler:(id)handler
            andSelector:(SEL)handleEventSelector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID;
- (NSAppleEventManagerSuspensionID)suspendCurrentAppleEvent;
- (NSAppleEventDescriptor*)replyAppleEventForSuspensionID:(NSAppleEventManagerSuspensionID)suspensionID;
- (void)resumeWithSuspensionID:(NSAppleEventManagerSuspensionID)suspensionID;
@end

// Launching an application with options and a completion on a concurrent queue (macOS 10.15).
@interface NSWorkspaceOpenConfiguration : NSObject <NSCopying>
+ (instancetype)configuration;
@property BOOL activates;
@property BOOL addsToRecentItems;
@property BOOL createsNewApplicationInstance;
@end

@interface NSWorkspace (ZanbaruqTypeCheckOpenApplication)
- (void)openApplicationAtURL:(NSURL*)applicationURL
               configuration:(NSWorkspaceOpenConfiguration*)configuration
           completionHandler:(void (^)(NSRunningApplication* app, NSError* error))completionHandler;
@end

// Key-value observing: removing one registration of several by its context (macOS 10.7).
@interface NSObject (ZanbaruqTypeCheckObserving)
- (void)removeObserver:(NSObject*)observer forKeyPath:(NSString*)keyPath context:(void*)context;
@end

// How late a timer may fire, so that the system can wake the processor less often (macOS 10.9).
@interface NSTimer (ZanbaruqTypeCheck)
@property NSTimeInterval tolerance;
@end

// ---- the settings window ----

// Views laid out in a row or a column, leading to trailing in the view's own layout direction
// (macOS 10.9; arranged subviews and custom spacing 10.11 and 10.13).
@interface NSStackView : NSView
+ (instancetype)stackViewWithViews:(NSArray<NSView*>*)views;
@property NSUserInterfaceLayoutOrientation orientation;
@property NSLayoutAttribute alignment;
@property CGFloat spacing;
@property NSEdgeInsets edgeInsets;
- (void)addArrangedSubview:(NSView*)view;
- (void)setCustomSpacing:(CGFloat)spacing afterView:(NSView*)view;
@end

// Auto Layout's view side (macOS 10.7; anchors 10.11).
@interface NSView (ZanbaruqTypeCheckLayout)
@property BOOL translatesAutoresizingMaskIntoConstraints;
@property(readonly, strong) NSLayoutDimension* widthAnchor;
@property(readonly, strong) NSLayoutDimension* heightAnchor;
@property(readonly) NSSize fittingSize;
@end

// Labels and fields made in one call (macOS 10.12); a placeholder and the width at which a
// label wraps (macOS 10.10 and 10.8).
@interface NSTextField (ZanbaruqTypeCheck)
+ (instancetype)labelWithString:(NSString*)stringValue;
+ (instancetype)wrappingLabelWithString:(NSString*)stringValue;
+ (instancetype)textFieldWithString:(NSString*)stringValue;
@property(copy) NSString* placeholderString;
@property CGFloat preferredMaxLayoutWidth;
@end

// Buttons made in one call (macOS 10.12).
@interface NSButton (ZanbaruqTypeCheck)
+ (instancetype)checkboxWithTitle:(NSString*)title target:(id)target action:(SEL)action;
+ (instancetype)buttonWithTitle:(NSString*)title target:(id)target action:(SEL)action;
@end

// ---- conditions ----

// The presentation options of the active application, observable (macOS 10.6).
@interface NSApplication (ZanbaruqTypeCheckPresentation)
@property(readonly) NSApplicationPresentationOptions currentSystemPresentationOptions;
@end

// Another application became the active one; the visible Space changed (macOS 10.6).
APPKIT_EXPORT NSNotificationName const NSWorkspaceDidActivateApplicationNotification;
APPKIT_EXPORT NSNotificationName const NSWorkspaceActiveSpaceDidChangeNotification;
