// Conditions that keep the computer awake by themselves: a fullscreen window, media that plays,
// a program of the person's list. A condition that starts while keep-awake is off switches it
// on exactly as the menu's entry does; when the conditions that started it have all ended it
// goes off again, unless the person has touched keep-awake since. The person's word wins: one
// who switches keep-awake off while a condition holds is not overruled until that condition
// ends, and a timed keep-awake is never cut short or extended. Lid-closed mode is the person's
// alone.
#include <cstddef>

#include "app/app_delegate.h"
#include "platform/user_defaults.h"

namespace zanbaruq {

using platform::Condition;

namespace {

constexpr Condition kConditions[] = {Condition::Fullscreen, Condition::MediaPlaying, Condition::ProgramRunning};

std::size_t indexOf(Condition condition) {
    return static_cast<std::size_t>(condition);
}

}  // namespace

void AppDelegate::followPreferences() {
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    platform::UserDefaults::standardUserDefaults()->observeChanges([weakSelf] {
        if (auto self = weakSelf.lock()) self->preferencesChanged();
    });
    watchConditions();
}

void AppDelegate::preferencesChanged() {
    watchConditions();
    // The threshold may have moved either way; the guard reads it at each look, and the
    // display shows it.
    updateUI();
    guardBattery();
}

void AppDelegate::watchConditions() {
    const auto settings = platform::settings::read(*platform::UserDefaults::standardUserDefaults());
    for (const Condition condition : kConditions) {
        auto& trigger = triggers[indexOf(condition)];
        std::vector<std::string> names;
        bool wanted = false;
        switch (condition) {
            case Condition::Fullscreen:
                wanted = settings.keepAwakeWhileFullscreen;
                break;
            case Condition::MediaPlaying:
                wanted = settings.keepAwakeWhileMediaPlays;
                break;
            case Condition::ProgramRunning:
                names = settings.keepAwakeWhileRunning;
                wanted = !names.empty();
                break;
        }
        if (!wanted) {
            if (!trigger.watch) continue;
            // Switched off in the settings: for this trigger its condition has ended.
            trigger.watch.reset();
            trigger.programNames.clear();
            conditionChanged(condition, false);
            continue;
        }
        if (trigger.watch && trigger.programNames == names) continue;
        // A new list is a new watch; what was heard so far stands until it reports otherwise.
        trigger.watch = platform::ConditionWatch::create(condition, names);
        trigger.programNames = names;
        if (!trigger.watch) {
            conditionChanged(condition, false);
            continue;
        }
        std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
        trigger.watch->watch([weakSelf, condition](bool holds) {
            if (auto self = weakSelf.lock()) self->conditionChanged(condition, holds);
        });
    }
}

void AppDelegate::conditionChanged(Condition condition, bool holds) {
    auto& trigger = triggers[indexOf(condition)];
    if (trigger.holds == holds) return;
    trigger.holds = holds;
    if (holds) {
        // Already awake (the person, a timer, lid-closed mode or another condition): nothing to
        // add, though the condition named as keeping it on may now be this one.
        if (trigger.quiet || active) {
            if (keptAwakeByCondition) updateUI();
            return;
        }
        startCaffeinate();
        keptAwakeByCondition = active;
        updateUI();
        return;
    }
    trigger.quiet = false;
    if (!keptAwakeByCondition) return;
    if (!anyConditionActs()) {
        keptAwakeByCondition = false;
        // The menu entry's own switch-off.
        if (active) stopCaffeinate();
    }
    updateUI();
}

bool AppDelegate::anyConditionActs() const {
    return actingCondition().has_value();
}

std::optional<Condition> AppDelegate::actingCondition() const {
    for (const Condition condition : kConditions) {
        const auto& trigger = triggers[indexOf(condition)];
        if (trigger.watch && trigger.holds && !trigger.quiet) return condition;
    }
    return std::nullopt;
}

void AppDelegate::personChoseKeepAwake() {
    keptAwakeByCondition = false;
    if (!active) quietConditions();
}

void AppDelegate::quietConditions() {
    keptAwakeByCondition = false;
    for (auto& trigger : triggers)
        if (trigger.holds) trigger.quiet = true;
}

}  // namespace zanbaruq
