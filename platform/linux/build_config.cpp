// The folders this executable was built for; each executable compiles its own copy.
#include "platform/linux/locations.h"

namespace platform::gtk {

const BuildConfig& buildConfig() {
    static const BuildConfig config{ZB_BUILD_EXE_DIR, ZB_BUILD_TOOL_DIR, ZB_INSTALLED_TOOL_DIR, ZB_INSTALLED_DATA_DIR};
    return config;
}

}  // namespace platform::gtk
