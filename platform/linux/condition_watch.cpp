// Conditions of the desktop (placeholder until each has its watch).
#include "platform/condition_watch.h"

namespace platform {

std::shared_ptr<ConditionWatch> ConditionWatch::create(Condition, const std::vector<std::string>&) {
    return nullptr;
}

std::optional<std::string> whyUnavailable(Condition) {
    return std::nullopt;
}

}  // namespace platform
