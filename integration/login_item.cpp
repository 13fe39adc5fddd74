#include "app/app_delegate.h"
#include "platform/alert.h"
#include "platform/login_item.h"
#include "ui/texts.h"

namespace zanbaruq {

void AppDelegate::toggleLogin() {
    auto service = platform::AppService::mainAppService();
    platform::Error error;
    // One reading decides: anything but enabled (awaiting approval included) registers.
    bool ok = service->status() == platform::AppServiceStatus::Enabled ? service->unregisterAndReturnError(&error)
                                                                        : service->registerAndReturnError(&error);
    if (!ok) {
        platform::Alert alert;
        alert.setMessageText(texts::kAlertTitle);
        alert.setInformativeText(std::string(texts::kLoginFailedPrefix) + error.localizedDescription);
        alert.runModal();
    }
    updateUI();
}

}  // namespace zanbaruq
