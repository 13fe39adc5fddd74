#pragma once
// Wall-clock time, timers, the main run loop and the main queue.
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A point in wall-clock time, in seconds as a double.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
using TimeInterval = double;  // seconds

Date currentDate();  // backend

inline Date dateByAddingTimeInterval(Date date, TimeInterval seconds) {
    return date + std::chrono::duration<double>(seconds);
}
inline TimeInterval timeIntervalSince(Date later, Date earlier) {
    return (later - earlier).count();
}

class Timer {
public:
    using Block = std::function<void(Timer&)>;
    virtual ~Timer() = default;

    // A new timer, already scheduled on the main run loop in the default mode; it first
    // fires one interval after its creation (backend).
    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);

    // Never fires again and leaves every run loop.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual TimeInterval timeInterval() const = 0;
};

enum class RunLoopMode { Default, Common };

class RunLoop {
public:
    virtual ~RunLoop() = default;
    static std::shared_ptr<RunLoop> mainRunLoop();  // backend
    // After this the timer also fires while a menu is being tracked.
    virtual void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode) = 0;
};

// Runs `task` later on the main thread, one at a time with all other main-thread work.
// Safe to call from any thread; never waits (backend).
void dispatchAsyncMain(std::function<void()> task);

}  // namespace platform
