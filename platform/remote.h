#pragma once
// Control of the running program from outside: the command line, scripts, a desktop shortcut,
// another program. The backend receives requests (over the session bus on Linux, as Apple
// events and distributed notifications on a Mac), hands each to the controller on the main
// thread, and tells whoever watches what the program's state is now.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/condition_watch.h"
#include "platform/timer.h"

namespace platform::remote {

enum class Action {
    Toggle,        // keep-awake, as its menu entry
    On,            // keep-awake on, with no end
    Off,           // keep-awake off
    For,           // timed keep-awake: `seconds`
    Until,         // timed keep-awake until the next `hour`:`minute`, local time
    Lid,           // lid-closed mode `on`
    BatteryGuard,  // the battery guard's threshold: `percent`, 0 for off
    Quit,          // as the quit entry
    Settings,      // show the settings window
};

struct Request {
    Action action = Action::Toggle;
    double seconds = 0;
    int hour = 0;
    int minute = 0;
    bool on = false;
    int percent = 0;
};

// What a timed keep-awake may last, whoever asks.
inline constexpr double kShortestSeconds = 60;
inline constexpr double kLongestSeconds = 24 * 60 * 60;

// Why a request cannot be carried out as it stands (in English, for a terminal or a
// script's log), or nothing when it can. Checked by the sender and again by the receiver,
// which cannot know who sent it.
std::optional<std::string> whyInvalid(const Request& request);

enum class Outcome {
    Done,
    Refused,  // the password was not given, or the system would not change
    Invalid,  // see `message`; nothing changed
};

struct Answer {
    Outcome outcome = Outcome::Done;
    std::string message;
};

struct State {
    bool keepAwake = false;
    std::optional<Date> deadline;  // while a timed keep-awake runs
    bool lidMode = false;
    int batteryGuardPercent = 0;  // 0: the guard is off
    // The condition that switched keep-awake on, while it keeps it on; nothing when the
    // person did, or keep-awake is off.
    std::optional<Condition> keptAwakeBy;
    bool operator==(const State&) const = default;
};

// A condition as the session bus and --status --json name it ("" for none), and back.
const char* conditionName(std::optional<Condition> condition);
std::optional<Condition> conditionNamed(std::string_view name);

// `answer` is called with the outcome once the request has been carried out; a request
// may wait (for the password) before it answers.
using Handler = std::function<void(const Request& request, std::function<void(const Answer&)> answer)>;

class Service {
public:
    virtual ~Service() = default;
    static std::shared_ptr<Service> shared();  // backend

    // From now on requests reach `handler`, on the main thread, one at a time: one that
    // comes while the program waits (for a password) is handled once the wait is over.
    virtual void serve(Handler handler) = 0;
    // The state as it is now; watchers are told only of what changed since the last call.
    virtual void publish(const State& state) = 0;
};

}  // namespace platform::remote
