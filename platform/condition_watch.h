#pragma once
// Conditions of the desktop that may keep the computer awake by themselves: a fullscreen
// window, media that plays, a program that runs. The backend follows each with the system's
// own change events where it has them; the controller decides what a change does.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Condition {
    Fullscreen,      // the active window of the current desktop fills the screen
    MediaPlaying,    // a media player says it is playing
    ProgramRunning,  // a program of the person's list runs
};

class ConditionWatch {
public:
    using Observer = std::function<void(bool holds)>;

    virtual ~ConditionWatch() = default;

    // A watch of `condition`, or nothing where this system cannot tell it (see
    // whyUnavailable). `programNames` are the executable names that ProgramRunning looks for;
    // the other conditions ignore them. Nothing is watched until watch() is called.
    static std::shared_ptr<ConditionWatch> create(Condition condition,
                                                  const std::vector<std::string>& programNames);  // backend

    // Follows the condition from now on: `observer` is called on the main thread, never from
    // inside this call, first once whether it holds is known and then at each change. The
    // watch ends when the object goes: nothing is called after that, and nothing is left
    // running (no timer, no bus match, no event mask).
    virtual void watch(Observer observer) = 0;
};

// Why `condition` cannot be followed on this desktop, in the person's words (one line, in
// Arabic, for the settings window); nothing when it can.
std::optional<std::string> whyUnavailable(Condition condition);  // backend

}  // namespace platform
