// The settings window (placeholder until it is built).
#include "platform/settings_window.h"

namespace platform {

bool showSettingsWindow() {
    return false;
}

}  // namespace platform
