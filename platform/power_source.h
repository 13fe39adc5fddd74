#pragma once
// Where the computer's power comes from, and how much charge its battery has left.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// The system's own judgement of the battery's charge, worst last.
enum class BatteryWarning { None, Low, Critical, Action };

struct PowerState {
    bool onBattery = false;
    std::optional<double> percentage;  // the charge of the whole system's battery, where known
    BatteryWarning warning = BatteryWarning::None;

    bool operator==(const PowerState&) const = default;
};

class PowerSource {
public:
    using Observer = std::function<void(const std::optional<PowerState>&)>;

    virtual ~PowerSource() = default;
    static std::shared_ptr<PowerSource> systemPowerSource();  // backend

    // Follows the system's power source from now on, without waiting for it: `observer` is
    // called on the main thread, never from inside this call, first as soon as the state is
    // known and then at each change; with nothing when the system stops telling it. Where the
    // system tells nothing at all it is never called. A later call replaces the observer.
    virtual void observe(Observer observer) = 0;
};

// What a backend has told its observer: the system's sources say more than the controller asks
// about (energy, time to empty), so only a change of the state it is given counts.
class PowerReports {
public:
    void setObserver(PowerSource::Observer observer) { observer_ = std::move(observer); }

    // Before anything is known there is nothing to tell.
    void report(const std::optional<PowerState>& state) {
        if (told_ ? *told_ == state : !state) return;
        told_ = state;
        if (observer_) observer_(state);
    }

private:
    PowerSource::Observer observer_;
    std::optional<std::optional<PowerState>> told_;  // nothing told yet at first
};

}  // namespace platform
