// The power source as UPower tells it on the system bus: whether the computer runs on its
// battery (the manager's OnBattery) and the battery's charge and warning level (the
// DisplayDevice, the whole system's battery). Two proxies made without waiting, whose
// property caches UPower's PropertiesChanged signals keep current: nothing polls, and
// nothing runs while nothing changes. They follow UPower when it starts, restarts or ends.
#include <gio/gio.h>

#include <optional>

#include "platform/power_source.h"

namespace platform {
namespace {

constexpr const char* kName = "org.freedesktop.UPower";
constexpr const char* kManagerPath = "/org/freedesktop/UPower";
constexpr const char* kDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* kDeviceInterface = "org.freedesktop.UPower.Device";

// UPower's numbers (its Device interface).
constexpr guint32 kTypeBattery = 2;
constexpr guint32 kStateCharging = 1;
constexpr guint32 kStateFullyCharged = 4;
constexpr guint32 kStatePendingCharge = 5;
constexpr guint32 kLevelLow = 3;
constexpr guint32 kLevelCritical = 4;
constexpr guint32 kLevelAction = 5;

template <typename T>
std::optional<T> cached(GDBusProxy* proxy, const char* name, const char* type) {
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, name);
    if (!value) return std::nullopt;
    std::optional<T> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE(type))) {
        T v{};
        g_variant_get(value, type, &v);
        out = v;
    }
    g_variant_unref(value);
    return out;
}

class UPowerSource final : public PowerSource {
public:
    void observe(Observer observer) override {
        reports_.setObserver(std::move(observer));
        if (started_) return;
        started_ = true;
        // The object lives as long as the program (systemPowerSource keeps it).
        g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, onBus, this);
    }

private:
    static void onBus(GObject*, GAsyncResult* result, gpointer data) {
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;  // no system bus: nothing to tell
        g_dbus_proxy_new(bus, G_DBUS_PROXY_FLAGS_NONE, nullptr, kName, kManagerPath, kName, nullptr, onProxy,
                         new Pending{static_cast<UPowerSource*>(data), true});
        g_dbus_proxy_new(bus, G_DBUS_PROXY_FLAGS_NONE, nullptr, kName, kDevicePath, kDeviceInterface, nullptr, onProxy,
                         new Pending{static_cast<UPowerSource*>(data), false});
        g_object_unref(bus);
    }

    struct Pending {
        UPowerSource* self;
        bool manager;
    };

    static void onProxy(GObject*, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        UPowerSource* self = pending->self;
        const bool manager = pending->manager;
        delete pending;
        GDBusProxy* proxy = g_dbus_proxy_new_finish(result, nullptr);
        if (!proxy) return;
        (manager ? self->manager_ : self->device_) = proxy;
        // Values that change, and UPower coming, going or restarting (its values load afresh).
        g_signal_connect_swapped(proxy, "g-properties-changed", G_CALLBACK(onChange), self);
        g_signal_connect_swapped(proxy, "notify::g-name-owner", G_CALLBACK(onChange), self);
        self->report();
    }

    static void onChange(UPowerSource* self) { self->report(); }

    std::optional<PowerState> read() const {
        if (!manager_ || !device_) return std::nullopt;
        const auto onBattery = cached<gboolean>(manager_, "OnBattery", "b");
        // Without UPower the caches are empty: that is no information, not "on mains".
        if (!onBattery) return std::nullopt;
        PowerState state;
        const auto present = cached<gboolean>(device_, "IsPresent", "b");
        const auto type = cached<guint32>(device_, "Type", "u");
        const auto battery = present.value_or(FALSE) && type.value_or(0) == kTypeBattery;
        const auto deviceState = cached<guint32>(device_, "State", "u").value_or(0);
        // A battery that charges is not what the computer runs on, whatever OnBattery says
        // for the moment.
        const bool charging =
            deviceState == kStateCharging || deviceState == kStateFullyCharged || deviceState == kStatePendingCharge;
        state.onBattery = *onBattery && !charging;
        if (battery) state.percentage = cached<double>(device_, "Percentage", "d");
        switch (cached<guint32>(device_, "WarningLevel", "u").value_or(0)) {
            case kLevelLow:
                state.warning = BatteryWarning::Low;
                break;
            case kLevelCritical:
                state.warning = BatteryWarning::Critical;
                break;
            case kLevelAction:
                state.warning = BatteryWarning::Action;
                break;
            default:
                break;
        }
        return state;
    }

    void report() { reports_.report(read()); }

    PowerReports reports_;
    bool started_ = false;
    GDBusProxy* manager_ = nullptr;
    GDBusProxy* device_ = nullptr;
};

}  // namespace

std::shared_ptr<PowerSource> PowerSource::systemPowerSource() {
    static auto source = std::make_shared<UPowerSource>();
    return source;
}

}  // namespace platform
