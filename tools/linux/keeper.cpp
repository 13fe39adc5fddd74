// sleep-keeper: a system service of ours, started by the system bus on the first call, that holds
// the sleep-disable setting on behalf of the program that asked for it (keeper_protocol.h).
//
// The setting must never outlive that program, however it ends (quit, a signal, SIGKILL, a crash,
// the end of its session), and switching it back off must never need a password or a password
// agent, which may be gone by then. So the program hands over a pidfd of itself with its
// request; the keeper, running as root, switches the setting off as soon as the last program
// holding it has ended. Switching on needs an administrator: polkit is asked about the program's
// own process, so that an authorisation kept for a few minutes (auth_admin_keep) applies to later
// requests of the same running program.
//
// The request itself is tied to the connection that made it: should the caller leave while the
// password is being asked for, the question is withdrawn; should it leave after the switch-on
// went through, the switch-on is undone. A keeper told to stop (SIGTERM) switches off what it
// holds: no one would be left to do it. With nothing held and nothing asked it ends after a
// while; the bus starts it again when needed.

#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>

#include "drop_ins.h"
#include "keeper_protocol.h"
#include "polkit_check.h"
#include "program_process.h"
#include "sleep_setting.h"
#include "tool_support.h"

namespace {

using namespace tools::keeper;

constexpr std::string_view kTool = "sleep-keeper";
constexpr std::uint64_t kIdleExitUsec = 30 * 1000000ULL;

struct Holder {
    ProgramProcess program;
    sd_event_source* watch = nullptr;
};

struct Request {
    sd_bus_message* call = nullptr;  // answered exactly once
    bool disable = false;
    std::optional<ProgramProcess> program;
    sd_bus_track* caller = nullptr;
    sd_event_source* programWatch = nullptr;
    std::unique_ptr<PolkitCheck> check;
};

class Keeper {
public:
    int run();

private:
    static int onDisableSleep(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onAllowSleep(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onHolderEnded(sd_event_source* source, int fd, std::uint32_t events, void* self);
    static int onRequesterEnded(sd_event_source* source, int fd, std::uint32_t events, void* self);
    static int onCallerGone(sd_bus_track* track, void* self);
    static int onStop(sd_event_source* source, const struct signalfd_siginfo* info, void* self);
    static int onIdle(sd_event_source* source, std::uint64_t usec, void* self);

    Request& add(sd_bus_message* m, bool disable);
    void answer(Request& request, const char* errorName, const std::string& text);
    void decided(Request& request, Verdict verdict);
    bool mayAllowWithoutAsking(uid_t caller) const;
    bool switchSetting(bool disable);
    void allowSleep();
    void forget(Request& request);
    void updateIdle();

    sd_event* event = nullptr;
    sd_bus* bus = nullptr;
    sd_event_source* idle = nullptr;
    std::optional<tools::dropins::Root> root;
    std::list<Holder> holders;
    std::list<Request> requests;
};

std::optional<uid_t> callerUid(sd_bus_message* m) {
    sd_bus_creds* creds = nullptr;
    // Asked of the bus itself, which knows the connection's user from the kernel.
    const int got =
        sd_bus_get_name_creds(sd_bus_message_get_bus(m), sd_bus_message_get_sender(m), SD_BUS_CREDS_EUID, &creds);
    if (got < 0) {
        tools::complain(kTool, "cannot tell who asked: " + tools::errnoText(-got));
        return std::nullopt;
    }
    uid_t uid = 0;
    const int r = sd_bus_creds_get_euid(creds, &uid);
    sd_bus_creds_unref(creds);
    if (r < 0) {
        tools::complain(kTool, "cannot tell who asked: " + tools::errnoText(-r));
        return std::nullopt;
    }
    return uid;
}

Request& Keeper::add(sd_bus_message* m, bool disable) {
    Request& request = requests.emplace_back();
    request.call = sd_bus_message_ref(m);
    request.disable = disable;
    updateIdle();
    return request;
}

void Keeper::answer(Request& request, const char* errorName, const std::string& text) {
    if (request.call != nullptr) {
        if (errorName == nullptr) {
            sd_bus_reply_method_return(request.call, "");
        } else {
            tools::complain(kTool, text);
            sd_bus_reply_method_errorf(request.call, errorName, "%s", text.c_str());
        }
    }
    forget(request);
}

void Keeper::forget(Request& request) {
    if (request.check) request.check->cancel();
    sd_event_source_disable_unref(request.programWatch);
    sd_bus_track_unref(request.caller);
    sd_bus_message_unref(request.call);
    requests.remove_if([&](const Request& r) { return &r == &request; });
    updateIdle();
}

bool Keeper::switchSetting(bool disable) {
    return root && tools::sleepsetting::change(kTool, *root, disable, true);
}

void Keeper::allowSleep() {
    for (auto& holder : holders) sd_event_source_disable_unref(holder.watch);
    holders.clear();
    switchSetting(false);
}

bool Keeper::mayAllowWithoutAsking(uid_t caller) const {
    if (caller == 0 || holders.empty()) return true;
    for (const auto& holder : holders) {
        if (holder.program.uid == caller) return true;
    }
    return false;
}

void Keeper::updateIdle() {
    const bool idleNow = holders.empty() && requests.empty();
    if (idleNow) sd_event_source_set_time_relative(idle, kIdleExitUsec);
    sd_event_source_set_enabled(idle, idleNow ? SD_EVENT_ONESHOT : SD_EVENT_OFF);
}

int Keeper::onDisableSleep(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& keeper = *static_cast<Keeper*>(self);
    int fd = -1;
    if (sd_bus_message_read(m, "h", &fd) < 0) {
        return sd_bus_reply_method_errorf(m, kErrorBadRequest, "expected a process descriptor");
    }
    Request& request = keeper.add(m, true);
    std::string why;
    request.program = identify(fd, why);
    const auto caller = callerUid(m);
    if (!request.program) {
        keeper.answer(request, kErrorBadRequest, why);
        return 1;
    }
    // A user may keep the machine awake for a program of their own, not for anyone else's.
    if (!caller || (*caller != 0 && *caller != request.program->uid)) {
        keeper.answer(request, kErrorNotAuthorized, "the program is not the caller's own");
        return 1;
    }
    if (sd_bus_track_new(keeper.bus, &request.caller, onCallerGone, &keeper) < 0 ||
        sd_bus_track_add_sender(request.caller, m) < 0 ||
        sd_event_add_io(keeper.event, &request.programWatch, request.program->pidfd.get(), EPOLLIN, onRequesterEnded,
                        &keeper) < 0) {
        keeper.answer(request, kErrorFailed, "cannot watch the program");
        return 1;
    }
    const Subject subject{request.program->pid, request.program->startTime, request.program->uid, {}};
    Request* pending = &request;
    request.check = PolkitCheck::start(keeper.bus, subject, kDisableAction,
                                       [&keeper, pending](Verdict verdict) { keeper.decided(*pending, verdict); });
    if (!request.check) keeper.answer(request, kErrorNotAuthorized, "cannot ask polkit");
    return 1;
}

int Keeper::onAllowSleep(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& keeper = *static_cast<Keeper*>(self);
    const auto caller = callerUid(m);
    Request& request = keeper.add(m, false);
    if (!caller) {
        keeper.answer(request, kErrorNotAuthorized, "cannot tell who asked");
    } else if (keeper.mayAllowWithoutAsking(*caller)) {
        keeper.decided(request, Verdict::allowed);
    } else {
        // Another user's program holds it: that user's choice is not undone without a password.
        Request* pending = &request;
        request.check = PolkitCheck::start(keeper.bus, Subject{0, 0, 0, sd_bus_message_get_sender(m)}, kAllowAction,
                                           [&keeper, pending](Verdict verdict) { keeper.decided(*pending, verdict); });
        if (!request.check) keeper.answer(request, kErrorNotAuthorized, "cannot ask polkit");
    }
    return 1;
}

void Keeper::decided(Request& request, Verdict verdict) {
    request.check.reset();
    if (verdict == Verdict::dismissed) return answer(request, kErrorDismissed, "the password dialog was dismissed");
    if (verdict == Verdict::notAuthorized) return answer(request, kErrorNotAuthorized, "not authorised");
    if (!request.disable) {
        allowSleep();
        // Read back, not assumed: a setting that stays on must not be reported as off.
        const bool off = root && root->anyPresent() == false;
        return answer(request, off ? nullptr : kErrorFailed, "sleep could not be allowed again");
    }
    if (!stillRunning(request.program->pidfd)) return answer(request, kErrorRequesterGone, "the program has ended");
    if (!switchSetting(true)) return answer(request, kErrorFailed, "the setting could not be switched on");
    // It may have ended, or its request been withdrawn, while the setting was being written.
    if (!stillRunning(request.program->pidfd) || sd_bus_track_count(request.caller) == 0) {
        if (holders.empty()) switchSetting(false);
        return answer(request, kErrorRequesterGone, "the program has gone: the switch-on was undone");
    }
    // The holder watches the same pidfd from here on; one descriptor is watched once.
    request.programWatch = sd_event_source_disable_unref(request.programWatch);
    Holder& holder = holders.emplace_back();
    holder.program = std::move(*request.program);
    if (sd_event_add_io(event, &holder.watch, holder.program.pidfd.get(), EPOLLIN, onHolderEnded, this) < 0) {
        holders.pop_back();
        if (holders.empty()) switchSetting(false);
        return answer(request, kErrorFailed, "cannot watch the program");
    }
    answer(request, nullptr, {});
}

int Keeper::onHolderEnded(sd_event_source* source, int, std::uint32_t, void* self) {
    auto& keeper = *static_cast<Keeper*>(self);
    keeper.holders.remove_if([&](Holder& holder) {
        if (holder.watch != source) return false;
        sd_event_source_disable_unref(holder.watch);
        return true;
    });
    if (keeper.holders.empty()) {
        tools::complain(kTool, "the program that disabled sleep has ended: sleep is allowed again");
        keeper.switchSetting(false);
    }
    keeper.updateIdle();
    return 0;
}

int Keeper::onRequesterEnded(sd_event_source* source, int, std::uint32_t, void* self) {
    auto& keeper = *static_cast<Keeper*>(self);
    for (auto& request : keeper.requests) {
        if (request.programWatch == source) {
            keeper.answer(request, kErrorRequesterGone, "the program has ended: nothing was switched");
            break;
        }
    }
    return 0;
}

int Keeper::onCallerGone(sd_bus_track* track, void* self) {
    auto& keeper = *static_cast<Keeper*>(self);
    for (auto& request : keeper.requests) {
        if (request.caller == track) {
            request.call = sd_bus_message_unref(request.call);  // no one left to answer
            keeper.answer(request, kErrorRequesterGone, "the request was withdrawn");
            break;
        }
    }
    return 0;
}

int Keeper::onStop(sd_event_source*, const struct signalfd_siginfo*, void* self) {
    auto& keeper = *static_cast<Keeper*>(self);
    while (!keeper.requests.empty()) {
        keeper.answer(keeper.requests.front(), kErrorFailed, "the keeper was stopped");
    }
    if (!keeper.holders.empty()) keeper.allowSleep();
    return sd_event_exit(keeper.event, 0);
}

int Keeper::onIdle(sd_event_source*, std::uint64_t, void* self) {
    return sd_event_exit(static_cast<Keeper*>(self)->event, 0);
}

int Keeper::run() {
    umask(022);
    if (geteuid() != 0) {
        tools::complain(kTool, "runs as root only, started by the system bus");
        return EXIT_FAILURE;
    }
    root = tools::dropins::Root::open("/");
    sigset_t stop;
    sigemptyset(&stop);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signo);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int r = sd_event_default(&event);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        if (r >= 0) r = sd_event_add_signal(event, nullptr, signo, onStop, this);
    }
    if (r >= 0) r = sd_event_add_time_relative(event, &idle, CLOCK_MONOTONIC, kIdleExitUsec, 0, onIdle, this);
    if (r >= 0) r = sd_bus_open_system(&bus);
    if (r >= 0) r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
    // Lost the bus: what is held is still watched, and switched off once its program ends.
    if (r >= 0) r = sd_bus_set_exit_on_disconnect(bus, 0);
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD(kDisableSleep, "h", "", onDisableSleep, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD(kAllowSleep, "", "", onAllowSleep, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, kObjectPath, kInterface, vtable, this);
    if (r >= 0) r = sd_bus_request_name(bus, kBusName, 0);
    if (r < 0) {
        tools::complain(kTool, "cannot serve on the system bus: " + tools::errnoText(-r));
        return EXIT_FAILURE;
    }
    updateIdle();
    r = sd_event_loop(event);
    while (!requests.empty()) answer(requests.front(), kErrorFailed, "the keeper is ending");
    sd_bus_flush_close_unref(bus);
    sd_event_unref(event);
    return r < 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace

int main() {
    Keeper keeper;
    return keeper.run();
}
