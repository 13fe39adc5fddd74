#pragma once
// How the main thread waits for a child: each program links one definition. A desktop
// backend keeps its loop turning (timers, redraws, signals) and greys its menu meanwhile;
// the tests simply block. A child's waits (its exit, its output) go through this and nothing else.
#include <chrono>
#include <functional>
#include <optional>

namespace platform {

using WaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until `done()` holds and returns true; or returns false once `deadline` has passed.
// A wait with a deadline also gives up (false) when the program is asked to quit meanwhile:
// it waits for a query, which must not hold up the end; a wait without one (a change the
// user is being asked about) runs to its end, and the quit follows it. `done()` is called on
// the waiting thread, again after every wakeMainThread().
bool waitOnMainThread(const std::function<bool()>& done, WaitDeadline deadline);

// Safe from any thread: something a waiting `done()` looks at may have changed.
void wakeMainThread();

}  // namespace platform
