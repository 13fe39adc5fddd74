#pragma once
// The application object: runs the main loop and calls its delegate at start and end.
#include <memory>

namespace platform {

struct Notification {};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(const Notification& notification) = 0;
    virtual void applicationWillTerminate(const Notification& notification) = 0;
};

enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

class Application {
public:
    virtual ~Application() = default;
    static std::shared_ptr<Application> sharedApplication();  // backend

    // The application does not own its delegate.
    void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }
    ActivationPolicy activationPolicy() const { return policy_; }

    // Drives the main run loop; calls applicationDidFinishLaunching once near its start.
    virtual void run() = 0;
    // Calls applicationWillTerminate once, then ends the process.
    virtual void terminate(const void* sender) = 0;

private:
    std::weak_ptr<ApplicationDelegate> delegate_;
    ActivationPolicy policy_ = ActivationPolicy::Regular;
};

}  // namespace platform
