#include "app/app_delegate.h"

namespace zanbaruq {

void AppDelegate::toggleLid() {
    const bool wasOn = lidSleepDisabled;
    const bool wanted = !wasOn;
    if (runPmset(wanted)) {
        lidSleepDisabled = wanted;
        if (wasOn) {
            stopCaffeinate();
        } else if (!active) {
            // Read after the change: a tick or an exit notice may have run during the wait.
            startCaffeinate();
        }
        // Keep-awake now follows lid-closed mode, which is the person's alone.
        personChoseKeepAwake();
        if (!wasOn) tellLidOnBattery();
    }
    updateUI();
    // The battery may have fallen while the change waited for its password.
    guardBattery();
}

}  // namespace zanbaruq
