#pragma once
// Child processes on Linux: posix_spawn, pidfd, one watcher thread per child.
#include <functional>

namespace platform::posix {

// While the main thread waits for a child (waitUntilExit), the backend may keep its
// own loop turning; `hook` is called repeatedly until `done()` holds. Unset, the wait blocks.
using WaitHook = std::function<void(const std::function<bool()>& done)>;
void setWaitHook(WaitHook hook);

// Called on the watcher thread each time a child has exited, so a loop turning inside a
// wait can look at `done()` again at once instead of on a timer. Set it before any launch.
void setExitWakeup(std::function<void()> wakeup);

}  // namespace platform::posix
