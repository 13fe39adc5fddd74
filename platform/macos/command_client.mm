#include "platform/macos/command_client.h"

#import <AppKit/AppKit.h>
#include <CoreServices/CoreServices.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/macos/remote_events.h"
#include "platform/macos/strings.h"
#include "platform/remote_protocol.h"
#include "platform/status_report.h"

namespace platform::mac {
namespace {

namespace events = platform::remote_events;
namespace proto = platform::remote_protocol;

// How long a program being launched may take to take requests; past this the command gives up (69).
constexpr double kStartSeconds = 30;
// How long a request may take: it may wait for the password dialog, and behind others that do.
constexpr double kRequestSeconds = 300;
constexpr double kStateSeconds = 25;
// How long an ended program may take to go: lid-closed mode is switched off on the way out.
constexpr double kQuitSeconds = 60;
// Between tries while a launched program is not yet taking requests.
constexpr double kRetrySeconds = 0.2;

void tell(std::FILE* err, const std::string& line) {
    std::fprintf(err, "zanbaruq: %s\n", line.c_str());
}

// The running program: the bundle's other process (this one runs the same executable).
NSRunningApplication* runningInstance() {
    NSString* bundleId = [[NSBundle mainBundle] bundleIdentifier];
    if (!bundleId) return nil;
    const pid_t self = getpid();
    for (NSRunningApplication* app in [NSRunningApplication runningApplicationsWithBundleIdentifier:bundleId]) {
        if ([app processIdentifier] != self && ![app isTerminated]) return app;
    }
    return nil;
}

// Launches the bundle this executable belongs to, without bringing anything to the front.
NSRunningApplication* launch(std::FILE* err) {
    NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
    configuration.activates = NO;
    configuration.addsToRecentItems = NO;
    configuration.createsNewApplicationInstance = NO;
    dispatch_semaphore_t finished = dispatch_semaphore_create(0);
    __block NSRunningApplication* launched = nil;
    __block NSError* failure = nil;
    // The completion runs on a concurrent queue of AppKit's, so this thread may block for it.
    [[NSWorkspace sharedWorkspace] openApplicationAtURL:[[NSBundle mainBundle] bundleURL]
                                          configuration:configuration
                                      completionHandler:^(NSRunningApplication* app, NSError* error) {
                                          launched = app;
                                          failure = error;
                                          dispatch_semaphore_signal(finished);
                                      }];
    const auto limit = dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kStartSeconds * NSEC_PER_SEC));
    if (dispatch_semaphore_wait(finished, limit) != 0) {
        tell(err, "the program did not start within " + std::to_string(static_cast<int>(kStartSeconds)) + " s");
        return nil;
    }
    if (!launched) {
        tell(err, "cannot start the program: " + fromNSString([failure localizedDescription]));
        return nil;
    }
    if ([launched processIdentifier] == getpid()) {
        // Launch Services took this very process for the program (it was opened with arguments).
        tell(err, "started by the system with an action: run the command from a terminal instead");
        return nil;
    }
    return launched;
}

struct Sent {
    NSAppleEventDescriptor* reply = nil;  // nil: not delivered, see `error`
    int error = 0;
    std::string why;
};

Sent send(NSAppleEventDescriptor* event, double seconds) {
    NSError* error = nil;
    Sent sent;
    sent.reply = [event sendEventWithOptions:NSAppleEventSendDefaultOptions timeout:seconds error:&error];
    if (!sent.reply) {
        sent.error = error ? static_cast<int>([error code]) : 1;
        sent.why = error ? fromNSString([error localizedDescription]) : "no reply";
        return sent;
    }
    // A reply made by the system rather than by us (no handler yet) carries an error number.
    if (NSAppleEventDescriptor* number = [sent.reply paramDescriptorForKeyword:keyErrorNumber]) {
        if (const int code = [number int32Value]) {
            sent.error = code;
            sent.reply = nil;
            sent.why = "error " + std::to_string(code);
        }
    }
    return sent;
}

bool notYetTaking(const Sent& sent) {
    if (sent.error == procNotFound || sent.error == errAEEventNotHandled) return true;
    return sent.reply && [[sent.reply paramDescriptorForKeyword:events::kOutcomeKey] int32Value] == events::kBusy &&
           fromNSString([[sent.reply paramDescriptorForKeyword:events::kMessageKey] stringValue]) ==
               "the program is still starting";
}

// Sends `event` to the program; a program that is still starting is given kStartSeconds.
Sent deliver(NSAppleEventDescriptor* event, double seconds) {
    const NSDate* giveUp = [NSDate dateWithTimeIntervalSinceNow:kStartSeconds];
    for (;;) {
        Sent sent = send(event, seconds);
        if (!notYetTaking(sent) || [giveUp timeIntervalSinceNow] <= 0) return sent;
        [NSThread sleepForTimeInterval:kRetrySeconds];
    }
}

int unreachable(std::FILE* err, const Sent& sent) {
    if (sent.error == errAEEventNotPermitted) {
        tell(err, "macOS did not allow this program to control Zanbaruq: allow it in System Settings › Privacy & "
                  "Security › Automation");
    } else if (sent.error == errAETimeout) {
        tell(err, "the program did not answer in time; the action may still be carried out");
    } else {
        tell(err, "cannot reach the program: " + sent.why);
    }
    return proto::kExitUnreachable;
}

NSAppleEventDescriptor* eventFor(NSRunningApplication* app, std::uint32_t eventId) {
    return [NSAppleEventDescriptor
        appleEventWithEventClass:events::kEventClass
                         eventID:eventId
                targetDescriptor:[NSAppleEventDescriptor descriptorWithProcessIdentifier:[app processIdentifier]]
                        returnID:kAutoGenerateReturnID
                   transactionID:kAnyTransactionID];
}

void putRequest(NSAppleEventDescriptor* event, const remote::Request& r) {
    const auto put = [&](NSAppleEventDescriptor* value, std::uint32_t key) {
        [event setParamDescriptor:value forKeyword:key];
    };
    const auto named = [&](const char* action) {
        put([NSAppleEventDescriptor descriptorWithString:@(action)], events::kActionKey);
    };
    switch (r.action) {
        case remote::Action::Toggle:
            named(proto::kToggle);
            break;
        case remote::Action::On:
            named(proto::kTurnOn);
            break;
        case remote::Action::Off:
            named(proto::kTurnOff);
            break;
        case remote::Action::For:
            named(proto::kKeepAwakeFor);
            put([NSAppleEventDescriptor descriptorWithDouble:r.seconds], events::kSecondsKey);
            break;
        case remote::Action::Until: {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", r.hour, r.minute);
            named(proto::kKeepAwakeUntil);
            put([NSAppleEventDescriptor descriptorWithString:@(text)], events::kTimeKey);
            break;
        }
        case remote::Action::Lid:
            named(proto::kSetLidMode);
            put([NSAppleEventDescriptor descriptorWithBoolean:r.on], events::kOnKey);
            break;
        case remote::Action::BatteryGuard:
            named(proto::kSetBatteryGuard);
            put([NSAppleEventDescriptor descriptorWithInt32:r.percent], events::kPercentKey);
            break;
        case remote::Action::Quit:
            named(proto::kQuit);
            break;
        case remote::Action::Settings:
            named(proto::kShowSettings);
            break;
    }
}

// NSRunningApplication's properties change only while the main run loop runs.
bool waitForEnd(NSRunningApplication* app, double seconds) {
    NSDate* giveUp = [NSDate dateWithTimeIntervalSinceNow:seconds];
    while (![app isTerminated]) {
        if ([giveUp timeIntervalSinceNow] <= 0) return false;
        [[NSRunLoop mainRunLoop] runMode:NSDefaultRunLoopMode beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.25]];
    }
    return true;
}

}  // namespace

int sendRequest(const remote::Request& request, std::FILE* err) {
    @autoreleasepool {
        const bool quitting = request.action == remote::Action::Quit;
        NSRunningApplication* app = runningInstance();
        if (!app) {
            // Nothing to end; anything else launches the program first.
            if (quitting) return proto::kExitDone;
            app = launch(err);
            if (!app) return proto::kExitUnreachable;
        }
        NSAppleEventDescriptor* event = eventFor(app, events::kRequestEvent);
        putRequest(event, request);
        const Sent sent = deliver(event, kRequestSeconds);
        if (!sent.reply) return unreachable(err, sent);
        NSAppleEventDescriptor* outcome = [sent.reply paramDescriptorForKeyword:events::kOutcomeKey];
        const std::string message =
            fromNSString([[sent.reply paramDescriptorForKeyword:events::kMessageKey] stringValue]);
        if (!outcome) {
            tell(err, "the program gave an answer this command does not know");
            return proto::kExitUnreachable;
        }
        switch ([outcome int32Value]) {
            case events::kDone:
                if (quitting && !waitForEnd(app, kQuitSeconds)) {
                    tell(err,
                         "the program did not end within " + std::to_string(static_cast<int>(kQuitSeconds)) + " s");
                    return proto::kExitUnreachable;
                }
                return proto::kExitDone;
            case events::kRefused:
                tell(err, message);
                return proto::kExitRefused;
            case events::kInvalid:
                tell(err, message);
                return proto::kExitUsage;
            default:
                tell(err, message.empty() ? "the program could not take the request" : message);
                return proto::kExitUnreachable;
        }
    }
}

int printStatus(bool json, std::FILE* out, std::FILE* err) {
    @autoreleasepool {
        std::string text;
        int status = proto::kExitDone;
        if (NSRunningApplication* app = runningInstance()) {
            const Sent sent = deliver(eventFor(app, events::kStateEvent), kStateSeconds);
            if (!sent.reply || [[sent.reply paramDescriptorForKeyword:events::kOutcomeKey] int32Value] != events::kDone)
                return unreachable(err, sent.reply ? Sent{nil, 1, "the program is still starting"} : sent);
            const auto param = [&](std::uint32_t key) { return [sent.reply paramDescriptorForKeyword:key]; };
            remote::State state;
            state.keepAwake = [param(events::kKeepAwakeKey) booleanValue];
            state.lidMode = [param(events::kLidModeKey) booleanValue];
            state.batteryGuardPercent = [param(events::kBatteryGuardKey) int32Value];
            if (NSString* by = [param(events::kKeptAwakeByKey) stringValue])
                state.keptAwakeBy = remote::conditionNamed(fromNSString(by));
            if (const double deadline = [param(events::kDeadlineKey) doubleValue]; deadline > 0)
                state.deadline = Date(std::chrono::duration<double>(deadline));
            const Date now{std::chrono::duration<double>([[NSDate date] timeIntervalSince1970])};
            text = json ? statusAsJson(state, now) : statusForPerson(state, now);
        } else {
            text = json ? notRunningAsJson() : notRunningForPerson();
            status = proto::kExitNotRunning;
        }
        if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
            tell(err, "cannot write the state");
            return proto::kExitCannotWrite;
        }
        return status;
    }
}

}  // namespace platform::mac
