// The running program's interface on the session bus (remote_protocol.h): what the command
// line, scripts and other programs use. Requests reach the controller on the main thread, one
// at a time; one that comes during a wait (the password dialog) is answered after it.
#include <gio/gio.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/linux/backend.h"
#include "platform/linux/call_limits.h"
#include "platform/linux/global_shortcut.h"
#include "platform/remote.h"
#include "platform/remote_protocol.h"
#include "platform/wait_state.h"

namespace platform::gtk {

std::vector<std::function<void(const remote::State&)>>& stateListeners() {
    static std::vector<std::function<void(const remote::State&)>> all;
    return all;
}

void addStateListener(std::function<void(const remote::State&)> listener) {
    stateListeners().push_back(std::move(listener));
}

}  // namespace platform::gtk

namespace platform::remote {
namespace {

using gtk::stateListeners;

namespace proto = platform::remote_protocol;

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="app.zanbaruq.zanbaruq">
    <method name="Toggle"/>
    <method name="TurnOn"/>
    <method name="TurnOff"/>
    <method name="KeepAwakeFor"><arg name="seconds" type="d" direction="in"/></method>
    <method name="KeepAwakeUntil"><arg name="time" type="s" direction="in"/></method>
    <method name="SetLidMode"><arg name="on" type="b" direction="in"/></method>
    <method name="SetBatteryGuard"><arg name="percent" type="i" direction="in"/></method>
    <method name="ShowSettings"/>
    <method name="Quit"/>
    <property name="KeepAwake" type="b" access="read"/>
    <property name="Deadline" type="t" access="read"/>
    <property name="LidMode" type="b" access="read"/>
    <property name="BatteryGuard" type="i" access="read"/>
    <property name="KeptAwakeBy" type="s" access="read"/>
  </interface>
</node>)xml";

// Requests that wait for the end of a wait beyond this are refused: a caller that floods the
// program gets errors, not a queue that grows without end.
constexpr std::size_t kMostWaiting = 32;

GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

guint64 microsecondsOf(const std::optional<Date>& date) {
    if (!date) return 0;
    const double us = std::ceil(date->time_since_epoch().count() * 1e6);
    return us > 0 ? static_cast<guint64>(us) : 0;
}

// The request a call asks for; nothing for a time that is not HH:MM (the argument's type is
// checked by the bus library against the interface).
std::optional<Request> requestOf(const char* method, GVariant* parameters, std::string* why) {
    Request r;
    const std::string_view name = method;
    if (name == proto::kToggle) {
        r.action = Action::Toggle;
    } else if (name == proto::kTurnOn) {
        r.action = Action::On;
    } else if (name == proto::kTurnOff) {
        r.action = Action::Off;
    } else if (name == proto::kKeepAwakeFor) {
        r.action = Action::For;
        g_variant_get(parameters, "(d)", &r.seconds);
    } else if (name == proto::kKeepAwakeUntil) {
        r.action = Action::Until;
        const char* text = nullptr;
        g_variant_get(parameters, "(&s)", &text);
        // The same reading as the command line's, in the program's own local time.
        const auto time = parseTimeOfDay(text);
        if (!time) {
            *why = "the time of day is HH:MM on the 24-hour clock, from 00:00 to 23:59";
            return std::nullopt;
        }
        r.hour = time->first;
        r.minute = time->second;
    } else if (name == proto::kSetLidMode) {
        r.action = Action::Lid;
        gboolean on = FALSE;
        g_variant_get(parameters, "(b)", &on);
        r.on = on;
    } else if (name == proto::kSetBatteryGuard) {
        r.action = Action::BatteryGuard;
        gint32 percent = 0;
        g_variant_get(parameters, "(i)", &percent);
        r.percent = percent;
    } else if (name == proto::kQuit) {
        r.action = Action::Quit;
    } else if (name == proto::kShowSettings) {
        r.action = Action::Settings;
    } else {
        *why = "no such method";
        return std::nullopt;
    }
    return r;
}

class BusService final : public Service {
public:
    BusService() {
        waitState().addWaitListener([this](bool waiting) {
            if (!waiting && !waiting_.empty() && !drainQueued_) {
                drainQueued_ = true;
                g_idle_add(&BusService::drain, this);
            }
        });
    }

    void serve(Handler handler) override {
        handler_ = std::move(handler);
        if (owner_) return;
        // The object is registered before the name is asked for: whoever sees the name can call.
        owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, proto::kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                &BusService::onBusAcquired, nullptr, &BusService::onNameLost, this, nullptr);
    }

    void publish(const State& state) override {
        const State before = state_;
        state_ = state;
        for (const auto& listener : stateListeners()) listener(state);
        if (!bus_ || !object_) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        bool any = false;
        const auto add = [&](const char* name, GVariant* value) {
            g_variant_builder_add(&changed, "{sv}", name, value);
            any = true;
        };
        if (before.keepAwake != state.keepAwake) add(proto::kKeepAwakeProperty, g_variant_new_boolean(state.keepAwake));
        if (microsecondsOf(before.deadline) != microsecondsOf(state.deadline))
            add(proto::kDeadlineProperty, g_variant_new_uint64(microsecondsOf(state.deadline)));
        if (before.lidMode != state.lidMode) add(proto::kLidModeProperty, g_variant_new_boolean(state.lidMode));
        if (before.batteryGuardPercent != state.batteryGuardPercent)
            add(proto::kBatteryGuardProperty, g_variant_new_int32(state.batteryGuardPercent));
        if (before.keptAwakeBy != state.keptAwakeBy)
            add(proto::kKeptAwakeByProperty, g_variant_new_string(remote::conditionName(state.keptAwakeBy)));
        GVariant* changes = g_variant_builder_end(&changed);
        if (!any) {
            g_variant_unref(g_variant_ref_sink(changes));
            return;
        }
        g_dbus_connection_emit_signal(bus_, nullptr, proto::kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(s@a{sv}as)", proto::kInterface, changes, nullptr), nullptr);
    }

private:
    static void onBusAcquired(GDBusConnection* bus, const gchar*, gpointer data) {
        auto* self = static_cast<BusService*>(data);
        self->bus_ = bus;
        // A flood of calls gets errors before it reaches the main loop (call_limits.h).
        gtk::guardCalls(bus);
        static const GDBusInterfaceVTable vtable{&BusService::onMethod, &BusService::onGetProperty, nullptr, {}};
        GError* error = nullptr;
        self->object_ =
            g_dbus_connection_register_object(bus, proto::kObjectPath, interfaceInfo(), &vtable, self, nullptr, &error);
        if (!self->object_) {
            std::fprintf(stderr, "zanbaruq: cannot offer the session bus interface: %s\n", error->message);
            g_error_free(error);
            return;
        }
        // The desktop's shortcut calls the interface, as `zanbaruq --toggle` does.
        xdg::offerKeepAwakeShortcut(bus);
    }

    static void onNameLost(GDBusConnection* bus, const gchar*, gpointer) {
        // Only one instance runs (instance_lock.h), so whoever holds the name is not us; the
        // command line then cannot reach this program, the menu still works.
        if (bus) std::fprintf(stderr, "zanbaruq: the name %s is taken on the session bus\n", proto::kBusName);
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data) {
        const State& s = static_cast<BusService*>(data)->state_;
        const std::string_view name = property;
        if (name == proto::kKeepAwakeProperty) return g_variant_new_boolean(s.keepAwake);
        if (name == proto::kDeadlineProperty) return g_variant_new_uint64(microsecondsOf(s.deadline));
        if (name == proto::kLidModeProperty) return g_variant_new_boolean(s.lidMode);
        if (name == proto::kBatteryGuardProperty) return g_variant_new_int32(s.batteryGuardPercent);
        if (name == proto::kKeptAwakeByProperty) return g_variant_new_string(remote::conditionName(s.keptAwakeBy));
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
        return nullptr;
    }

    static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<BusService*>(data);
        std::string why;
        const auto request = requestOf(method, parameters, &why);
        if (!request) {
            g_dbus_method_invocation_return_dbus_error(invocation, proto::kErrorInvalidArgs, why.c_str());
            return;
        }
        if (const auto invalid = whyInvalid(*request)) {
            g_dbus_method_invocation_return_dbus_error(invocation, proto::kErrorInvalidArgs, invalid->c_str());
            return;
        }
        // A quit is the one thing a wait lets through: it ends the wait's way (wait_state.h).
        if (request->action != Action::Quit && (waitState().waiting() || !self->waiting_.empty())) {
            if (self->waiting_.size() >= kMostWaiting) {
                g_dbus_method_invocation_return_dbus_error(invocation, proto::kErrorLimit,
                                                           "too many requests wait for the program");
                return;
            }
            self->waiting_.push_back({*request, invocation});
            return;
        }
        self->carryOut(*request, invocation);
    }

    void carryOut(const Request& request, GDBusMethodInvocation* invocation) {
        if (!handler_) {
            g_dbus_method_invocation_return_dbus_error(invocation, proto::kErrorRefused, "the program is not ready");
            return;
        }
        // The handler answers exactly once, perhaps after a wait of its own.
        handler_(request, [invocation](const Answer& answer) {
            switch (answer.outcome) {
                case Outcome::Done:
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                    break;
                case Outcome::Refused:
                    g_dbus_method_invocation_return_dbus_error(invocation, proto::kErrorRefused,
                                                               answer.message.c_str());
                    break;
                case Outcome::Invalid:
                    g_dbus_method_invocation_return_dbus_error(invocation, proto::kErrorInvalidArgs,
                                                               answer.message.c_str());
                    break;
            }
        });
    }

    static gboolean drain(gpointer data) {
        auto* self = static_cast<BusService*>(data);
        self->drainQueued_ = false;
        // Each may wait in turn; those after it then wait for its end.
        while (!self->waiting_.empty() && !waitState().waiting()) {
            auto next = self->waiting_.front();
            self->waiting_.pop_front();
            self->carryOut(next.request, next.invocation);
        }
        return G_SOURCE_REMOVE;
    }

    struct Waiting {
        Request request;
        GDBusMethodInvocation* invocation;
    };

    Handler handler_;
    State state_;
    guint owner_ = 0;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    std::deque<Waiting> waiting_;
    bool drainQueued_ = false;
};

}  // namespace

std::shared_ptr<Service> Service::shared() {
    static auto service = std::make_shared<BusService>();
    return service;
}

}  // namespace platform::remote
