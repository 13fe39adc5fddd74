#include "app/time_of_day.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace zanbaruq {

platform::Date nextTimeOfDay(int hour, int minute, platform::Date now) {
    const double nowSeconds = now.time_since_epoch().count();
    const std::time_t whole = static_cast<std::time_t>(std::floor(nowSeconds));
    // Only the main thread asks; localtime's shared buffer is copied at once.
    std::tm today = *std::localtime(&whole);
    for (int daysAhead = 0; daysAhead < 3; ++daysAhead) {
        std::tm at = today;
        at.tm_mday += daysAhead;
        at.tm_hour = hour;
        at.tm_min = minute;
        at.tm_sec = 0;
        at.tm_isdst = -1;  // whatever holds on that day
        const std::time_t target = std::mktime(&at);
        if (target != static_cast<std::time_t>(-1) && static_cast<double>(target) > nowSeconds)
            return platform::Date(std::chrono::duration<double>(static_cast<double>(target)));
    }
    return now;
}

}  // namespace zanbaruq
