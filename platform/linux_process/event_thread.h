#pragma once
// The one thread behind every child process (child_process.cpp). It learns of children's exits (a pidfd each), tells
// waiting readers that a pipe has data, and ends time-limited children at their deadline.
// It is started before the first child and never stopped or destroyed, so it cannot run
// into statics that the end of the program has already torn down.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::linux_process {

class EventThread {
public:
    using Callback = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // Nullptr when the thread cannot be started; no child may then be launched.
    static EventThread* instance();

    // Calls `ready` on this thread once `fd` is readable or hung up, then forgets it. The
    // fd must stay open until the call has come or cancel() has returned.
    std::uint64_t whenReadable(int fd, Callback ready);
    // Calls `due` on this thread at `when`.
    std::uint64_t at(Clock::time_point when, Callback due);
    // After this returns, the callback of `id` is not called, unless it already runs.
    void cancel(std::uint64_t id);

private:
    EventThread() = default;
    bool start();
    void run();
    void wake();

    struct State;
    State* state_ = nullptr;
};

}  // namespace platform::linux_process
