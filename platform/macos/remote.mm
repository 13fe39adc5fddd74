// The running program's side of control from outside on a Mac: Apple events from the command
// line (remote_events.h) and the zanbaruq:// URLs that Launch Services hands over as GetURL
// events.
//
// Apple events rather than distributed notifications: an Apple event has a reply that reaches
// its one sender, the sender waits for it with a time limit, and the handler may suspend the
// event and answer later (NSAppleEventManager's suspendCurrentAppleEvent), which is what a
// request that waits for the password needs. A distributed notification is a broadcast with
// no reply, and Apple documents that it may be coalesced or dropped.
//
// Requests reach the controller on the main thread, one at a time; one that comes during a
// wait (wait_state.h) or before the controller serves is held until then. A quit passes.
#import <AppKit/AppKit.h>
#include <CoreServices/CoreServices.h>
#import <Foundation/Foundation.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/command_line.h"
#include "platform/macos/main_loop.h"
#include "platform/macos/remote_events.h"
#include "platform/macos/strings.h"
#include "platform/remote.h"
#include "platform/remote_protocol.h"
#include "platform/remote_url.h"
#include "platform/shown_text.h"
#include "platform/wait_state.h"

@interface ZBRemoteEventHandler : NSObject
- (void)handleRequest:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
- (void)handleState:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
- (void)handleURL:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
@end

namespace platform::remote {
namespace {

namespace events = platform::remote_events;
namespace proto = platform::remote_protocol;

// Requests held for the end of a wait beyond this are turned away: a sender that floods the
// program gets "busy", not a queue that grows without end.
constexpr std::size_t kMostWaiting = 32;
// Enough of a bad URL to recognise it in the log.
constexpr std::size_t kMostUrlShown = 200;

using Reply = std::function<void(const Answer&)>;

void putAnswer(NSAppleEventDescriptor* reply, events::ReplyOutcome outcome, const std::string& message) {
    [reply setParamDescriptor:[NSAppleEventDescriptor descriptorWithInt32:outcome] forKeyword:events::kOutcomeKey];
    if (!message.empty())
        [reply setParamDescriptor:[NSAppleEventDescriptor descriptorWithString:toNSString(message)]
                       forKeyword:events::kMessageKey];
}

events::ReplyOutcome outcomeOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return events::kDone;
        case Outcome::Refused:
            return events::kRefused;
        case Outcome::Invalid:
            return events::kInvalid;
    }
    return events::kRefused;
}

// A suspended event's reply. It is sent exactly once: with the handler's answer, or, should
// the answer never come (the program ends first), with a refusal, so that no sender waits
// out its whole time limit for nothing.
class SuspendedReply {
public:
    explicit SuspendedReply(NSAppleEventManagerSuspensionID suspension) : suspension_(suspension) {}
    ~SuspendedReply() { send(events::kRefused, "the program ended before it could answer"); }
    SuspendedReply(const SuspendedReply&) = delete;
    SuspendedReply& operator=(const SuspendedReply&) = delete;

    void send(events::ReplyOutcome outcome, const std::string& message) {
        if (!suspension_) return;
        NSAppleEventManager* manager = [NSAppleEventManager sharedAppleEventManager];
        putAnswer([manager replyAppleEventForSuspensionID:suspension_], outcome, message);
        [manager resumeWithSuspensionID:std::exchange(suspension_, nullptr)];
    }

private:
    NSAppleEventManagerSuspensionID suspension_;
};

// The request an event carries, or why it carries none.
std::optional<Request> requestOf(NSAppleEventDescriptor* event, std::string* why) {
    const std::string action = fromNSString([[event paramDescriptorForKeyword:events::kActionKey] stringValue]);
    const auto param = [&](std::uint32_t key) { return [event paramDescriptorForKeyword:key]; };
    Request r;
    if (action == proto::kToggle) {
        r.action = Action::Toggle;
    } else if (action == proto::kTurnOn) {
        r.action = Action::On;
    } else if (action == proto::kTurnOff) {
        r.action = Action::Off;
    } else if (action == proto::kQuit) {
        r.action = Action::Quit;
    } else if (action == proto::kShowSettings) {
        r.action = Action::Settings;
    } else if (action == proto::kKeepAwakeFor && param(events::kSecondsKey)) {
        r.action = Action::For;
        r.seconds = [param(events::kSecondsKey) doubleValue];
    } else if (action == proto::kKeepAwakeUntil && param(events::kTimeKey)) {
        // Read in the program's own local time, as the command line reads it.
        const auto time = parseTimeOfDay(fromNSString([param(events::kTimeKey) stringValue]));
        if (!time) {
            *why = "the time of day is HH:MM on the 24-hour clock, from 00:00 to 23:59";
            return std::nullopt;
        }
        r.action = Action::Until;
        r.hour = time->first;
        r.minute = time->second;
    } else if (action == proto::kSetLidMode && param(events::kOnKey)) {
        r.action = Action::Lid;
        r.on = [param(events::kOnKey) booleanValue];
    } else if (action == proto::kSetBatteryGuard && param(events::kPercentKey)) {
        r.action = Action::BatteryGuard;
        r.percent = [param(events::kPercentKey) int32Value];
    } else {
        *why = "no such request, or its argument is missing";
        return std::nullopt;
    }
    if (auto invalid = whyInvalid(r)) {
        *why = *invalid;
        return std::nullopt;
    }
    return r;
}

// The URL's parts as NSURLComponents splits them; query values come decoded.
std::optional<UrlParts> partsOf(NSString* text) {
    NSURLComponents* components = text ? [NSURLComponents componentsWithString:text] : nil;
    if (!components) return std::nullopt;
    UrlParts parts;
    parts.scheme = fromNSString([components scheme]);
    if (NSString* host = [components host]) parts.host = fromNSString(host);
    parts.path = fromNSString([components path]);
    for (NSURLQueryItem* item in [components queryItems]) {
        std::optional<std::string> value;
        if (NSString* v = [item value]) value = fromNSString(v);
        parts.query.emplace_back(fromNSString([item name]), value);
    }
    parts.userPortOrFragment = [components user] || [components password] || [components port] || [components fragment];
    return parts;
}

// NSLog: the unified log (Console) keeps it; a program started by Launch Services has no
// terminal for stderr.
void logUrl(const std::string& url, const std::string& what) {
    const std::string line = "URL '" + shownOnOneLine(url, kMostUrlShown) + "': " + shownOnOneLine(what);
    NSLog(@"%@", toNSString(line));
}

class AppleEventService final : public Service {
public:
    AppleEventService() {
        // Installed as soon as the service exists (the application asks for it before it has
        // finished launching): the GetURL event that launched the program comes right after.
        handler_ = [[ZBRemoteEventHandler alloc] init];
        NSAppleEventManager* manager = [NSAppleEventManager sharedAppleEventManager];
        [manager setEventHandler:handler_
                     andSelector:@selector(handleRequest:withReplyEvent:)
                   forEventClass:events::kEventClass
                      andEventID:events::kRequestEvent];
        [manager setEventHandler:handler_
                     andSelector:@selector(handleState:withReplyEvent:)
                   forEventClass:events::kEventClass
                      andEventID:events::kStateEvent];
        [manager setEventHandler:handler_
                     andSelector:@selector(handleURL:withReplyEvent:)
                   forEventClass:kInternetEventClass
                      andEventID:kAEGetURL];
        waitState().addWaitListener([this](bool waiting) {
            if (!waiting) drainLater();
        });
    }

    void serve(Handler handler) override {
        serving_ = std::move(handler);
        drainLater();
    }

    void publish(const State& state) override {
        state_ = state;
        published_ = true;
    }

    void onRequest(NSAppleEventDescriptor* event, NSAppleEventDescriptor* reply) {
        std::string why;
        const auto request = requestOf(event, &why);
        if (!request) {
            putAnswer(reply, events::kInvalid, why);
            return;
        }
        NSAppleEventManagerSuspensionID suspension =
            [[NSAppleEventManager sharedAppleEventManager] suspendCurrentAppleEvent];
        if (!suspension) {
            putAnswer(reply, events::kRefused, "the program could not take the request");
            return;
        }
        auto pending = std::make_shared<SuspendedReply>(suspension);
        take(
            *request, [pending](const Answer& answer) { pending->send(outcomeOf(answer.outcome), answer.message); },
            [pending](const std::string& message) { pending->send(events::kBusy, message); });
    }

    void onState(NSAppleEventDescriptor* reply) {
        if (!published_) {
            putAnswer(reply, events::kBusy, "the program is still starting");
            return;
        }
        putAnswer(reply, events::kDone, {});
        const double deadline = state_.deadline ? state_.deadline->time_since_epoch().count() : 0;
        [reply setParamDescriptor:[NSAppleEventDescriptor descriptorWithBoolean:state_.keepAwake]
                       forKeyword:events::kKeepAwakeKey];
        [reply setParamDescriptor:[NSAppleEventDescriptor descriptorWithDouble:deadline]
                       forKeyword:events::kDeadlineKey];
        [reply setParamDescriptor:[NSAppleEventDescriptor descriptorWithBoolean:state_.lidMode]
                       forKeyword:events::kLidModeKey];
        [reply setParamDescriptor:[NSAppleEventDescriptor descriptorWithInt32:state_.batteryGuardPercent]
                       forKeyword:events::kBatteryGuardKey];
        [reply setParamDescriptor:[NSAppleEventDescriptor
                                      descriptorWithString:toNSString(remote::conditionName(state_.keptAwakeBy))]
                       forKeyword:events::kKeptAwakeByKey];
    }

    // A URL has no one to answer: a bad one, or one that could not be carried out, is logged
    // (one line) and changes nothing.
    void onUrl(NSAppleEventDescriptor* event) {
        NSString* text = [[event paramDescriptorForKeyword:keyDirectObject] stringValue];
        const std::string url = fromNSString(text);
        const auto parts = partsOf(text);
        const UrlRequest wanted = parts ? requestFromUrl(*parts) : UrlRequest{std::nullopt, "not a URL"};
        if (!wanted.request) {
            logUrl(url, wanted.why);
            return;
        }
        take(
            *wanted.request,
            [url](const Answer& answer) {
                if (answer.outcome != Outcome::Done) logUrl(url, answer.message);
            },
            [url](const std::string& message) { logUrl(url, message); });
    }

private:
    struct Waiting {
        Request request;
        Reply reply;
    };

    // Now, or once the wait is over and the controller serves. A quit passes a wait: it ends
    // the wait's way (wait_state.h).
    void take(const Request& request, Reply reply, const std::function<void(const std::string&)>& busy) {
        const bool held = !serving_ || (request.action != Action::Quit && (waitState().waiting() || !waiting_.empty()));
        if (!held) {
            carryOut(request, std::move(reply));
            return;
        }
        if (waiting_.size() >= kMostWaiting) {
            busy("too many requests wait for the program");
            return;
        }
        waiting_.push_back({request, std::move(reply)});
    }

    void carryOut(const Request& request, Reply reply) { serving_(request, std::move(reply)); }

    void drainLater() {
        if (waiting_.empty() || drainQueued_) return;
        drainQueued_ = true;
        // After the action that ended the wait has finished, not in its middle; on the main
        // run loop, so that a quit put off by the same wait (queued there after this) comes
        // after these are answered.
        performOnMainLoop(^{
            drainQueued_ = false;
            // Each may wait in turn; those after it then wait for its end.
            while (serving_ && !waiting_.empty() && !waitState().waiting()) {
                Waiting next = std::move(waiting_.front());
                waiting_.pop_front();
                carryOut(next.request, std::move(next.reply));
            }
        });
    }

    ZBRemoteEventHandler* handler_ = nil;  // held for the program's whole life
    Handler serving_;
    State state_;
    bool published_ = false;
    std::deque<Waiting> waiting_;
    bool drainQueued_ = false;
};

std::shared_ptr<AppleEventService> macService() {
    static auto service = std::make_shared<AppleEventService>();
    return service;
}

}  // namespace

std::shared_ptr<Service> Service::shared() {
    return macService();
}

}  // namespace platform::remote

@implementation ZBRemoteEventHandler

- (void)handleRequest:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
    platform::remote::macService()->onRequest(event, reply);
}

- (void)handleState:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
    (void)event;
    platform::remote::macService()->onState(reply);
}

- (void)handleURL:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
    (void)reply;
    platform::remote::macService()->onUrl(event);
}

@end
