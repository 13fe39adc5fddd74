// Conditions of the desktop on Linux: which watch follows each, and why one cannot be had.
// The watches themselves: fullscreen_watch.cpp (X11), media_watch.cpp (MPRIS on the
// session bus), program_watch.cpp (/proc).
#include "platform/condition_watch.h"

#include "platform/linux/condition_watches.h"

namespace platform {

std::shared_ptr<ConditionWatch> ConditionWatch::create(Condition condition,
                                                       const std::vector<std::string>& programNames) {
    switch (condition) {
        case Condition::Fullscreen:
            return gtk::newFullscreenWatch();
        case Condition::MediaPlaying:
            return gtk::newMediaWatch();
        case Condition::ProgramRunning:
            return gtk::newProgramWatch(programNames);
    }
    return nullptr;
}

std::optional<std::string> whyUnavailable(Condition condition) {
    switch (condition) {
        case Condition::Fullscreen:
            return gtk::whyNoFullscreen();
        case Condition::MediaPlaying:
            // Without a session bus the watch reports that nothing plays: no player could
            // be reached there either.
            return std::nullopt;
        case Condition::ProgramRunning:
            return gtk::whyNoPrograms();
    }
    return std::nullopt;
}

}  // namespace platform
