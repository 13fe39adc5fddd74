#pragma once
// The tooltip's words: the entries' state (exported_text.h), then, while a timed keep-awake
// runs, the time left to the minute, and, while the program waits for the administrator's
// password, that it does. The time left changes once a minute, so a host told of each change
// of the words is told once a minute, not at each second of the countdown.
#include <optional>
#include <string>

#include "platform/menu.h"

namespace platform::gtk {

// "Ends within N minutes", N rounded up: never 0 while time is left. Empty when none is left
// or the figure is no number of seconds.
std::string timeLeftText(double secondsLeft);

std::string fullToolTip(const Menu& menu, std::optional<double> secondsLeft, bool waitingForPassword);

}  // namespace platform::gtk
