#include <cstdio>

#include "app/app_delegate.h"
#include "integration/website.h"
#include "platform/workspace.h"

namespace zanbaruq {

void AppDelegate::openWebsite() {
    // The menu has no place for it and an alert would outlive the moment: a page that did not
    // open is said on stderr only.
    if (!platform::Workspace::sharedWorkspace()->openURL(kWebsiteURL))
        std::fprintf(stderr, "zanbaruq: cannot open the web page %s\n", kWebsiteURL);
}

}  // namespace zanbaruq
