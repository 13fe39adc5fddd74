#pragma once
// The running program's state as `zanbaruq --status` prints it: lines for a person, or one
// JSON object for a script. The same on every platform.
#include <string>

#include "platform/remote.h"

namespace platform {

std::string statusForPerson(const remote::State& state, Date now);
std::string statusAsJson(const remote::State& state, Date now);
// What --status prints when no program runs.
std::string notRunningForPerson();
std::string notRunningAsJson();

}  // namespace platform
