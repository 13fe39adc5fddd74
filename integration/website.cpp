#include "app/app_delegate.h"
#include "integration/website.h"
#include "platform/workspace.h"

namespace zanbaruq {

void AppDelegate::openWebsite() {
    // Whether a browser opened is not ours to report.
    platform::Workspace::sharedWorkspace()->openURL(kWebsiteURL);
}

}  // namespace zanbaruq
