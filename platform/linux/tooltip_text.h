#pragma once
// The tooltip's words: the entries' state (exported_text.h), then, while a timed keep-awake
// runs, the time left to the minute, or the condition that keeps it on, and, while the program waits for the administrator's
// password, that it does. The time left changes once a minute, so a host told of each change
// of the words is told once a minute, not at each second of the countdown.
#include <optional>
#include <string>

#include "platform/condition_watch.h"
#include "platform/menu.h"

namespace platform::gtk {

// "Ends within N minutes", N rounded up: never 0 while time is left. Empty when none is left
// or the figure is no number of seconds.
std::string timeLeftText(double secondsLeft);

// What keeps keep-awake on when a condition does, in a line of its own.
std::string keptAwakeByText(std::optional<Condition> condition);

std::string fullToolTip(const Menu& menu, std::optional<double> secondsLeft, std::optional<Condition> keptAwakeBy,
                        bool waitingForPassword);

}  // namespace platform::gtk
