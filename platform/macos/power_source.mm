// The power source on macOS: IOKit's power-source information, followed through its run-loop
// notification (no polling): whether the Mac runs on its battery, the internal batteries'
// charge, and the system's low-battery warning.
#import <Foundation/Foundation.h>
#include <IOKit/ps/IOPSKeys.h>
#include <IOKit/ps/IOPowerSources.h>
#include <dispatch/dispatch.h>

#include <optional>

#include "platform/power_source.h"

namespace platform {
namespace {

class MacPowerSource final : public PowerSource {
public:
    void observe(Observer observer) override {
        reports_.setObserver(std::move(observer));
        if (source_) return;
        source_ = IOPSNotificationCreateRunLoopSource(changed, this);
        // No power-source information on this Mac: nothing to tell.
        if (!source_) return;
        // Every mode: a low battery must not wait until the menu closes.
        CFRunLoopAddSource(CFRunLoopGetMain(), source_, kCFRunLoopCommonModes);
        // The state as it is now, after this call (the object lives as long as the program).
        MacPowerSource* self = this;
        dispatch_async(dispatch_get_main_queue(), ^{
            self->report();
        });
    }

private:
    static void changed(void* context) { static_cast<MacPowerSource*>(context)->report(); }

    static std::optional<PowerState> read() {
        CFTypeRef info = IOPSCopyPowerSourcesInfo();
        if (!info) return std::nullopt;
        PowerState state;
        NSString* providing = (__bridge NSString*)IOPSGetProvidingPowerSourceType(info);
        state.onBattery = [providing isEqualToString:@kIOPSBatteryPowerValue];
        // The whole Mac's charge: the internal batteries together (a Mac may have two).
        double current = 0;
        double capacity = 0;
        NSArray* sources = CFBridgingRelease(IOPSCopyPowerSourcesList(info));
        for (id source in sources) {
            NSDictionary* description =
                (__bridge NSDictionary*)IOPSGetPowerSourceDescription(info, (__bridge CFTypeRef)source);
            if (![description[@kIOPSTypeKey] isEqual:@kIOPSInternalBatteryType]) continue;
            if (![description[@kIOPSIsPresentKey] boolValue]) continue;
            current += [description[@kIOPSCurrentCapacityKey] doubleValue];
            capacity += [description[@kIOPSMaxCapacityKey] doubleValue];
        }
        if (capacity > 0) state.percentage = 100.0 * current / capacity;
        switch (IOPSGetBatteryWarningLevel()) {
            case kIOPSLowBatteryWarningEarly:
                state.warning = BatteryWarning::Low;
                break;
            case kIOPSLowBatteryWarningFinal:
                state.warning = BatteryWarning::Critical;
                break;
            case kIOPSLowBatteryWarningNone:
                break;
        }
        CFRelease(info);
        return state;
    }

    void report() { reports_.report(read()); }

    PowerReports reports_;
    CFRunLoopSourceRef source_ = nullptr;
};

}  // namespace

std::shared_ptr<PowerSource> PowerSource::systemPowerSource() {
    static auto source = std::make_shared<MacPowerSource>();
    return source;
}

}  // namespace platform
