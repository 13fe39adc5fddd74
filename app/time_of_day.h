#pragma once
#include "platform/timer.h"

namespace zanbaruq {

// The next moment, after `now`, at which the local clock shows `hour`:`minute`: today's,
// or tomorrow's when today's has come. Follows the local time zone's changes of offset.
platform::Date nextTimeOfDay(int hour, int minute, platform::Date now);

}  // namespace zanbaruq
