// The folders this executable was built for; each executable compiles its own copy, either
// for running in place from the build tree or for being installed, never both.
#include "platform/linux/locations.h"

namespace platform::xdg {

const BuildConfig& buildConfig() {
#if defined(ZB_BUILD_TOOL_DIR) && !defined(ZB_INSTALLED_TOOL_DIR)
    static const BuildConfig config{ZB_BUILD_RESOURCE_DIR, ZB_BUILD_TOOL_DIR, {}, {}, {}};
#elif defined(ZB_INSTALLED_TOOL_DIR) && !defined(ZB_BUILD_TOOL_DIR)
    static const BuildConfig config{{}, {}, ZB_INSTALLED_EXE, ZB_INSTALLED_TOOL_DIR, ZB_INSTALLED_DATA_DIR};
#else
#error "build for the build tree (ZB_BUILD_TOOL_DIR) or for installing (ZB_INSTALLED_TOOL_DIR)"
#endif
    return config;
}

}  // namespace platform::xdg
