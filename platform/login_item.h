#pragma once
// The system's launch-at-login registration of this application.
#include <memory>

#include "platform/responder.h"

namespace platform {

enum class AppServiceStatus { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

class AppService {
public:
    virtual ~AppService() = default;
    static std::shared_ptr<AppService> mainAppService();  // backend

    virtual AppServiceStatus status() const = 0;
    virtual bool registerAndReturnError(Error* error) = 0;
    virtual bool unregisterAndReturnError(Error* error) = 0;
};

}  // namespace platform
