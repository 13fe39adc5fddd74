// The settings window on macOS: built in code, laid out right to left by stack views (whose
// leading side is the right in that direction), in the system's light or dark appearance.
// Each control writes its preference as soon as it changes; the window reads them all again
// whenever the store changes, whoever changed it, and showing a value writes nothing.
#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/condition_watch.h"
#include "platform/macos/defaults_follower.h"
#include "platform/macos/program_list.h"
#include "platform/macos/strings.h"
#include "platform/settings.h"
#include "platform/settings_texts.h"
#include "platform/settings_window.h"
#include "platform/user_defaults.h"

namespace {

namespace settings = platform::settings;
namespace texts = platform::settings_texts;

constexpr CGFloat kMargin = 20;
constexpr CGFloat kSpacing = 8;
constexpr CGFloat kSectionSpacing = 18;
// Wide enough for the longest line of text; wrapped lines break at it.
constexpr CGFloat kTextWidth = 380;
constexpr CGFloat kPercentFieldWidth = 48;
constexpr int kLowestPercent = 1;
constexpr int kHighestPercent = 100;
// Escape closes the window, as it does a panel.
NSString* const kEscapeKey = @"\x1b";

std::shared_ptr<platform::UserDefaults> store() {
    return platform::UserDefaults::standardUserDefaults();
}

void rightToLeft(NSView* view) {
    [view setUserInterfaceLayoutDirection:NSUserInterfaceLayoutDirectionRightToLeft];
    if ([view isKindOfClass:[NSControl class]]) {
        NSControl* control = static_cast<NSControl*>(view);
        [control setBaseWritingDirection:NSWritingDirectionRightToLeft];
        [control setAlignment:NSTextAlignmentNatural];
    }
}

NSTextField* label(const char* text) {
    NSTextField* field = [NSTextField labelWithString:platform::toNSString(text)];
    rightToLeft(field);
    return field;
}

NSTextField* heading(const char* text) {
    NSTextField* field = label(text);
    [field setFont:[NSFont boldSystemFontOfSize:[NSFont systemFontSize]]];
    return field;
}

// A smaller grey line that wraps.
NSTextField* note(const std::string& text) {
    NSTextField* field = [NSTextField wrappingLabelWithString:platform::toNSString(text)];
    rightToLeft(field);
    [field setFont:[NSFont systemFontOfSize:[NSFont smallSystemFontSize]]];
    [field setTextColor:[NSColor secondaryLabelColor]];
    [field setPreferredMaxLayoutWidth:kTextWidth];
    return field;
}

NSStackView* stack(NSArray<NSView*>* views, NSUserInterfaceLayoutOrientation orientation) {
    NSStackView* view = [NSStackView stackViewWithViews:views];
    [view setOrientation:orientation];
    [view setSpacing:kSpacing];
    if (orientation == NSUserInterfaceLayoutOrientationVertical) [view setAlignment:NSLayoutAttributeLeading];
    rightToLeft(view);
    return view;
}

int clampedPercent(NSInteger value) {
    return static_cast<int>(std::clamp<NSInteger>(value, kLowestPercent, kHighestPercent));
}

struct Switch {
    NSButton* box;
    const char* key;
    bool settings::Settings::*shown;
};

}  // namespace

@interface ZBSettingsWindow : NSObject <NSWindowDelegate>
- (void)show;
@end

// The one window, while it is open.
static ZBSettingsWindow* openWindow = nil;

@implementation ZBSettingsWindow {
    NSWindow* _window;
    // Each checkbox, the boolean preference it writes and where settings::read puts it.
    std::vector<Switch> _switches;
    ZBProgramList* _programs;
    NSTextField* _percent;
    NSStepper* _stepper;
    NSButton* _never;
    ZBDefaultsFollower* _follower;
}

- (instancetype)init {
    self = [super init];
    if (!self) return nil;
    NSStackView* content = [self content];
    _window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, 0, 0)
                                          styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable
                                            backing:NSBackingStoreBuffered
                                              defer:YES];
    // Held here, and dropped with this object once closed (ARC).
    [_window setReleasedWhenClosed:NO];
    [_window setTitle:platform::toNSString(texts::kTitle)];
    // Opens on the Space in use, rather than taking the person to the one where it last was.
    [_window setCollectionBehavior:NSWindowCollectionBehaviorMoveToActiveSpace];
    [_window setDelegate:self];
    [_window setContentView:content];
    [_window setContentSize:[content fittingSize]];
    [_window center];
    [self refresh];
    __weak ZBSettingsWindow* weakSelf = self;
    _follower = [[ZBDefaultsFollower alloc] initWithBlock:^{
        [weakSelf refresh];
    }];
    return self;
}

- (NSStackView*)content {
    NSMutableArray<NSView*>* rows = [NSMutableArray array];
    [rows addObject:heading(texts::kTriggersHeading)];
    [rows addObject:note(texts::kTriggersNote)];
    [self addSwitch:{nil, settings::kKeepAwakeWhileFullscreen, &settings::Settings::keepAwakeWhileFullscreen}
               text:texts::kWhileFullscreen
          condition:platform::Condition::Fullscreen
                 to:rows];
    [self addSwitch:{nil, settings::kKeepAwakeWhileMediaPlays, &settings::Settings::keepAwakeWhileMediaPlays}
               text:texts::kWhileMediaPlays
          condition:platform::Condition::MediaPlaying
                 to:rows];
    [rows addObject:label(texts::kWhileRunning)];
    _programs = [[ZBProgramList alloc] initWithChange:[](const std::vector<std::string>& names) {
        store()->setStringList(names, settings::kKeepAwakeWhileRunning);
    }];
    [rows addObject:[_programs view]];
    if (const auto why = platform::whyUnavailable(platform::Condition::ProgramRunning)) [rows addObject:note(*why)];
    [rows addObject:note(texts::kProgramsHint)];

    NSTextField* batteryHeading = heading(texts::kBatteryHeading);
    [rows addObject:batteryHeading];
    [rows addObject:[self batteryRow]];
    [self addSwitch:{nil, settings::kNotifyAtEnd, &settings::Settings::notifyAtEnd} text:texts::kNotifyAtEnd to:rows];
    [self addSwitch:{nil, settings::kAllowDisplaySleep, &settings::Settings::allowDisplaySleep}
               text:texts::kAllowDisplaySleep
                 to:rows];

    NSButton* close = [NSButton buttonWithTitle:platform::toNSString(texts::kClose)
                                         target:self
                                         action:@selector(close:)];
    [close setKeyEquivalent:kEscapeKey];
    [rows addObject:close];

    NSStackView* content = stack(rows, NSUserInterfaceLayoutOrientationVertical);
    [content setEdgeInsets:NSEdgeInsetsMake(kMargin, kMargin, kMargin, kMargin)];
    [content setCustomSpacing:kSectionSpacing afterView:[rows objectAtIndex:[rows indexOfObject:batteryHeading] - 1]];
    [content setCustomSpacing:kSectionSpacing afterView:[rows objectAtIndex:[rows count] - 2]];
    return content;
}

- (NSButton*)addSwitch:(Switch)entry text:(const char*)text to:(NSMutableArray<NSView*>*)rows {
    NSButton* box = [NSButton checkboxWithTitle:platform::toNSString(text) target:self action:@selector(toggled:)];
    rightToLeft(box);
    entry.box = box;
    _switches.push_back(entry);
    [rows addObject:box];
    return box;
}

// A condition the system cannot follow is shown off and disabled, with the reason under it.
- (void)addSwitch:(Switch)entry
             text:(const char*)text
        condition:(platform::Condition)condition
               to:(NSMutableArray<NSView*>*)rows {
    NSButton* box = [self addSwitch:entry text:text to:rows];
    if (const auto why = platform::whyUnavailable(condition)) {
        [box setEnabled:NO];
        [rows addObject:note(*why)];
    }
}

// «at [15] ٪ [stepper]   [ ] never»: the threshold from 1 to 100, or no guard at all.
- (NSView*)batteryRow {
    // The formatter refuses what is not a whole number (in the person's own digits too); the
    // range is kept by clamping, so that 150 becomes 100 rather than an error.
    NSNumberFormatter* whole = [[NSNumberFormatter alloc] init];
    [whole setAllowsFloats:NO];
    _percent = [NSTextField textFieldWithString:@""];
    [_percent setFormatter:whole];
    [_percent setTarget:self];
    [_percent setAction:@selector(percentTyped:)];
    [[[_percent widthAnchor] constraintEqualToConstant:kPercentFieldWidth] setActive:YES];
    _stepper = [[NSStepper alloc] init];
    [_stepper setMinValue:kLowestPercent];
    [_stepper setMaxValue:kHighestPercent];
    [_stepper setIncrement:1];
    [_stepper setValueWraps:NO];
    [_stepper setTarget:self];
    [_stepper setAction:@selector(stepped:)];
    [self showPercent:settings::kDefaultBatteryGuardPercent];
    _never = [NSButton checkboxWithTitle:platform::toNSString(texts::kBatteryGuardOff)
                                  target:self
                                  action:@selector(neverToggled:)];
    rightToLeft(_never);
    return stack(@[ label(texts::kBatteryGuard), _percent, label(texts::kBatteryGuardUnit), _stepper, _never ],
                 NSUserInterfaceLayoutOrientationHorizontal);
}

- (void)show {
    // An accessory program is not the active one: without this its window opens behind the
    // window in front. Deprecated in macOS 14 for a cooperative activation that an accessory
    // program cannot ask for; it still brings the window forward.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
    [_window makeKeyAndOrderFront:nil];
}

// ---- the store shown ----

- (void)refresh {
    const settings::Settings now = settings::read(*store());
    for (const auto& entry : _switches) {
        [entry.box setState:now.*entry.shown ? NSControlStateValueOn : NSControlStateValueOff];
    }
    [_programs showNames:now.keepAwakeWhileRunning];
    const bool never = now.batteryGuardPercent == 0;
    [_never setState:never ? NSControlStateValueOn : NSControlStateValueOff];
    [_percent setEnabled:!never];
    [_stepper setEnabled:!never];
    // Off keeps the threshold last shown, for when the guard is switched on again; a number
    // being typed is left alone.
    if (!never && ![_percent currentEditor]) [self showPercent:now.batteryGuardPercent];
}

- (void)showPercent:(int)percent {
    [_percent setIntegerValue:percent];
    [_stepper setIntegerValue:percent];
}

// ---- changes written ----

- (void)toggled:(NSButton*)sender {
    for (const auto& entry : _switches) {
        if (entry.box == sender) store()->setBool([sender state] == NSControlStateValueOn, entry.key);
    }
}

- (void)percentTyped:(id)sender {
    (void)sender;
    const int percent = clampedPercent([_percent integerValue]);
    [self showPercent:percent];
    store()->setInteger(percent, settings::kBatteryGuardPercent);
}

- (void)stepped:(id)sender {
    (void)sender;
    const int percent = clampedPercent([_stepper integerValue]);
    [self showPercent:percent];
    store()->setInteger(percent, settings::kBatteryGuardPercent);
}

- (void)neverToggled:(id)sender {
    (void)sender;
    const bool never = [_never state] == NSControlStateValueOn;
    [_percent setEnabled:!never];
    [_stepper setEnabled:!never];
    store()->setInteger(never ? 0 : clampedPercent([_stepper integerValue]), settings::kBatteryGuardPercent);
}

- (void)close:(id)sender {
    (void)sender;
    [_window performClose:nil];
}

// Closing ends the window: the next request builds a new one. The object itself lives until the
// next turn of the loop, not ending inside the close that AppKit is still carrying out.
- (void)windowWillClose:(NSNotification*)notification {
    (void)notification;
    [_follower stop];
    if (openWindow == self) openWindow = nil;
    ZBSettingsWindow* closing = self;
    dispatch_async(dispatch_get_main_queue(), ^{
        (void)closing;
    });
}

@end

namespace platform {

bool showSettingsWindow() {
    if (!NSApp || [[NSScreen screens] count] == 0) return false;
    if (!openWindow) openWindow = [[ZBSettingsWindow alloc] init];
    [openWindow show];
    return true;
}

}  // namespace platform
