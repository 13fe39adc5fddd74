#pragma once
// The Linux watches behind platform::ConditionWatch (condition_watch.cpp picks one): what
// they share, and the parts their tests reach.
#include <glib.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/condition_watch.h"

namespace platform::gtk {

// What a watch tells its observer: once whether the condition holds is first known, then
// each change, never the same value twice in a row.
class ConditionReports {
public:
    void setObserver(ConditionWatch::Observer observer) { observer_ = std::move(observer); }
    bool known() const { return told_.has_value(); }

    // The observer may end the watch that owns this: its caller must touch nothing of the
    // watch after this call.
    void report(bool holds) {
        if (told_ == holds) return;
        told_ = holds;
        if (!observer_) return;
        // A copy: the watch, and with it observer_, may be gone before the call returns.
        const auto observer = observer_;
        observer(holds);
    }

private:
    ConditionWatch::Observer observer_;
    std::optional<bool> told_;
};

// A watch as seen by a callback that GLib may still run after the watch has gone (the
// answer to a call made without waiting, an idle): the callback's data is a holder made by
// hold(), and it finds the watch through that while the watch lives, nothing after.
template <typename Watch>
class WatchLink {
public:
    explicit WatchLink(Watch* watch) : target_(std::make_shared<Watch*>(watch)) {}
    ~WatchLink() { *target_ = nullptr; }
    WatchLink(const WatchLink&) = delete;
    WatchLink& operator=(const WatchLink&) = delete;

    // A holder for one callback's data; freed by release() (a GDestroyNotify), once.
    gpointer hold() const { return new std::shared_ptr<Watch*>(target_); }
    static Watch* target(gpointer holder) { return **static_cast<std::shared_ptr<Watch*>*>(holder); }
    static void release(gpointer holder) { delete static_cast<std::shared_ptr<Watch*>*>(holder); }
    // The watch, or nothing once it has gone; the holder is freed (for one-shot callbacks).
    static Watch* take(gpointer holder) {
        Watch* watch = target(holder);
        release(holder);
        return watch;
    }

private:
    std::shared_ptr<Watch*> target_;
};

// Fullscreen (fullscreen_watch.cpp): nothing where GDK's display is not an X display.
std::shared_ptr<ConditionWatch> newFullscreenWatch();
std::optional<std::string> whyNoFullscreen();

// Media that plays (media_watch.cpp), on the session bus.
std::shared_ptr<ConditionWatch> newMediaWatch();

// Programs of a list (program_watch.cpp), looked for in /proc.
std::shared_ptr<ConditionWatch> newProgramWatch(std::vector<std::string> names);
std::optional<std::string> whyNoPrograms();

namespace programs {

// The most names one look compares; a longer list is cut (the preference holds fewer).
inline constexpr std::size_t kMostNames = 64;

// The process of `pid` under `procRoot` (/proc, or a test's folder laid out like it) that
// runs one of `names`, by the rules in program_watch.cpp; the first found, or nothing.
// `ignored` (our own process) never counts.
std::optional<pid_t> firstRunning(const std::string& procRoot, const std::vector<std::string>& names, pid_t ignored);

}  // namespace programs

}  // namespace platform::gtk
