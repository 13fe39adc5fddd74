#include "session_inhibitors.h"

#include <unistd.h>

#include <memory>

#include "async_calls.h"

namespace tools {
namespace {

constexpr const char* kWho = "Zanbaruq";
constexpr const char* kWhy = "Zanbaruq keeps the computer awake";
// Bounded so that a hung service cannot keep the tool from starting or from ending.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
constexpr std::uint64_t kReleaseTimeoutUsec = 2'000'000;

// Inhibit flags of the GNOME and MATE session managers and of the portal. Idle keeps the
// screen on; suspend alone holds back the desktop's automatic suspend, which its power
// manager decides by itself and asks for as the person's own: logind lets a user's
// suspend through that user's own block lock.
constexpr std::uint32_t kInhibitSuspend = 4;
constexpr std::uint32_t kInhibitIdle = 8;

enum class Form {
    SessionManager,  // Inhibit(app_id, toplevel_xid, reason, flags) -> cookie; Uninhibit(cookie)
    AppAndReason,    // Inhibit(application, reason) -> cookie; UnInhibit(cookie)
    Portal,          // Inhibit(window, flags, options) -> request; Request.Close()
};

struct Service {
    const char* label;
    const char* name;
    const char* path;
    const char* interface;
    const char* release;
    Form form;
    bool screenOnly;  // keeps the screen on and does nothing about suspend
};

constexpr Service kInhibitors[] = {
    {"GNOME session manager", "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
     "Uninhibit", Form::SessionManager, false},
    {"MATE session manager", "org.mate.SessionManager", "/org/mate/SessionManager", "org.mate.SessionManager",
     "Uninhibit", Form::SessionManager, false},
    {"screen saver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "UnInhibit", Form::AppAndReason, true},
    {"power manager", "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
     "org.freedesktop.PowerManagement.Inhibit", "UnInhibit", Form::AppAndReason, false},
    {"desktop portal", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
     "org.freedesktop.portal.Inhibit", nullptr, Form::Portal, false},
};
constexpr std::size_t kPortal = std::size(kInhibitors) - 1;

struct ActivityService {
    const char* label;
    const char* name;
    const char* path;
    const char* interface;
};

constexpr ActivityService kActivity[] = {
    {"screen saver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"MATE screen saver", "org.mate.ScreenSaver", "/org/mate/ScreenSaver", "org.mate.ScreenSaver"},
    {"Cinnamon screen saver", "org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver", "org.cinnamon.ScreenSaver"},
};

// Inside a sandbox the portal is the only way out and is started on demand;
// elsewhere it is used only when it already runs.
bool inSandbox() {
    return access("/.flatpak-info", F_OK) == 0;
}

Message inhibitCall(sd_bus* bus, const Service& service, Inhibition inhibition) {
    const std::uint32_t flags =
        inhibition == Inhibition::IdleAndSuspend ? kInhibitIdle | kInhibitSuspend : kInhibitSuspend;
    Message call = newCall(bus, service.name, service.path, service.interface, "Inhibit");
    if (!call) return call;
    int r = 0;
    switch (service.form) {
        case Form::SessionManager:
            r = sd_bus_message_append(call.get(), "susu", kWho, std::uint32_t{0}, kWhy, flags);
            break;
        case Form::AppAndReason:
            r = sd_bus_message_append(call.get(), "ss", kWho, kWhy);
            break;
        case Form::Portal:
            r = sd_bus_message_set_auto_start(call.get(), inSandbox() ? 1 : 0);
            if (r >= 0) {
                r = sd_bus_message_append(call.get(), "sua{sv}", "", flags, 1, "reason", "s", kWhy);
            }
            break;
    }
    return r < 0 ? Message() : std::move(call);
}

// Sent without asking for an answer; the bus drops it where the service is not there.
bool declare(sd_bus* bus, const ActivityService& service) {
    Message call = newCall(bus, service.name, service.path, service.interface, "SimulateUserActivity");
    return call && sd_bus_message_set_expect_reply(call.get(), 0) >= 0 && sd_bus_send(bus, call.get(), nullptr) >= 0;
}

Message ownerQuery(sd_bus* bus, const char* name) {
    Message call =
        newCall(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
    if (call && sd_bus_message_append(call.get(), "s", name) < 0) call.reset();
    return call;
}

}  // namespace

SessionInhibitors::SessionInhibitors() : held(std::size(kInhibitors)) {}

void SessionInhibitors::take(Inhibition inhibition, bool activity, Report& report) {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_user(&raw);
    session.reset(raw);
    if (r < 0) {
        session.reset();
        report.missing("session bus: " + errnoText(r));
        return;
    }
    std::vector<std::unique_ptr<AsyncCall>> inhibits(std::size(kInhibitors));
    std::vector<std::unique_ptr<AsyncCall>> declarations(std::size(kActivity));
    std::vector<AsyncCall*> out;
    auto send = [&](std::unique_ptr<AsyncCall>& slot, Message call, const char* label) {
        slot = std::make_unique<AsyncCall>();
        if (!call || !slot->send(session.get(), call.get())) {
            report.failed(std::string(label) + ": cannot send the call");
            slot.reset();
            return;
        }
        out.push_back(slot.get());
    };
    for (std::size_t i = 0; inhibition != Inhibition::None && i < std::size(kInhibitors); ++i) {
        if (inhibition == Inhibition::Suspend && kInhibitors[i].screenOnly) continue;
        send(inhibits[i], inhibitCall(session.get(), kInhibitors[i], inhibition), kInhibitors[i].label);
    }
    for (std::size_t i = 0; activity && i < std::size(kActivity); ++i) {
        // mate-screensaver never answers SimulateUserActivity, so nobody waits for an answer: the
        // declaration counts where its service is there, which the bus tells right after routing it.
        const ActivityService& service = kActivity[i];
        if (!declare(session.get(), service)) {
            report.failed(std::string("user activity (") + service.label + "): cannot send the call");
            continue;
        }
        send(declarations[i], ownerQuery(session.get(), service.name), service.label);
    }
    if (!waitForReplies(session.get(), out, kCallTimeoutUsec)) {
        report.failed("session bus: lost while asking its services");
        lost();
        return;
    }

    for (std::size_t i = 0; i < inhibits.size(); ++i) {
        const AsyncCall* call = inhibits[i].get();
        if (call == nullptr) continue;
        if (call->result() < 0) {
            if (!isAbsent(call->error()))
                report.failed(std::string(kInhibitors[i].label) + ": " + call->error().text(call->result()));
            continue;
        }
        if (i == kPortal) {
            const char* request = nullptr;
            if (sd_bus_message_read(call->reply(), "o", &request) >= 0) held[i].request = request;
        } else {
            std::uint32_t cookie = 0;
            if (sd_bus_message_read(call->reply(), "u", &cookie) >= 0) held[i].cookie = cookie;
        }
        if (!held[i].cookie && held[i].request.empty())
            report.failed(std::string(kInhibitors[i].label) + ": bad reply");
    }
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        const AsyncCall* call = declarations[i].get();
        if (call == nullptr) continue;
        const std::string label = std::string("user activity (") + kActivity[i].label + "): ";
        int present = 0;
        if (call->result() < 0) {
            report.failed(label + call->error().text(call->result()));
        } else if (sd_bus_message_read(call->reply(), "b", &present) < 0) {
            report.failed(label + "bad reply");
        } else if (present != 0) {
            activityDeclared = true;
        }
    }
    // Nothing in the session depends on this connection staying open.
    if (!holds()) session.reset();
}

bool SessionInhibitors::holds() const {
    for (const Held& h : held) {
        if (h.cookie || !h.request.empty()) return true;
    }
    return false;
}

void SessionInhibitors::lost() {
    session.reset();
    for (Held& h : held) h = Held();
}

void SessionInhibitors::release() {
    if (session) {
        std::vector<std::unique_ptr<AsyncCall>> calls;
        std::vector<AsyncCall*> out;
        for (std::size_t i = 0; i < held.size(); ++i) {
            const Service& service = kInhibitors[i];
            Message call;
            if (held[i].cookie) {
                call = newCall(session.get(), service.name, service.path, service.interface, service.release);
                if (call && sd_bus_message_append(call.get(), "u", *held[i].cookie) < 0) call.reset();
            } else if (!held[i].request.empty()) {
                call = newCall(session.get(), service.name, held[i].request.c_str(), "org.freedesktop.portal.Request",
                               "Close");
            }
            if (!call) continue;
            auto pending = std::make_unique<AsyncCall>();
            if (pending->send(session.get(), call.get())) {
                out.push_back(pending.get());
                calls.push_back(std::move(pending));
            }
        }
        // A service that does not answer still forgets us when the connection closes below.
        waitForReplies(session.get(), out, kReleaseTimeoutUsec);
    }
    lost();
}

}  // namespace tools
