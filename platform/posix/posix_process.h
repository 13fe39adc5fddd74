#pragma once
// Child processes on Linux: posix_spawn, pidfd, one watcher thread per child.
#include <functional>

namespace platform::posix {

// While the main thread waits for a child (waitUntilExit), the backend may keep its
// own loop turning; `hook` is called repeatedly until `done()` holds. Unset, the wait blocks.
using WaitHook = std::function<void(const std::function<bool()>& done)>;
void setWaitHook(WaitHook hook);

}  // namespace platform::posix
