#pragma once
#include <memory>
#include <string>

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;
    static std::shared_ptr<Workspace> sharedWorkspace();  // backend
    // Opens a web address in the user's browser; false when it could not.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace platform
