#pragma once
#include <string>

namespace zanbaruq {

// The keep-awake entry's title for `remaining` seconds: whole seconds truncated toward
// zero, never below zero, as minutes:seconds.
std::string countdownTitle(double remaining);

}  // namespace zanbaruq
