// Conditions that switch keep-awake on by themselves: they start it as the menu does, end only
// what they started, give way to the person, and leave timed keep-awake and lid-closed mode alone.
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/status_report.h"
#include "support/controller_fixture.h"

namespace zanbaruq {
namespace {

using platform::Condition;
namespace pt = platform::testing;
namespace settings = platform::settings;

class TriggersTest : public ControllerTest {
protected:
    // Launches with the given conditions switched on in the preferences.
    void launchWith(bool fullscreen, bool media, std::vector<std::string> programs = {}) {
        pt::setDefault(settings::kKeepAwakeWhileFullscreen, fullscreen);
        pt::setDefault(settings::kKeepAwakeWhileMediaPlays, media);
        if (!programs.empty()) pt::setStringListDefault(settings::kKeepAwakeWhileRunning, std::move(programs));
        launch();
    }
    // A change written by someone else (the settings window, a script), once it is told.
    void changePreferences(const std::function<void()>& change) {
        change();
        pt::tellDefaultsChanged();
    }
    bool on() const { return probe().active(); }
    bool checked() const { return probe().toggleItem()->state() == platform::ControlState::On; }
};

TEST_F(TriggersTest, ConditionStartsKeepAwakeAsTheMenuDoesAndEndsWhatItStarted) {
    launchWith(true, false);
    ASSERT_TRUE(pt::conditionWatched(Condition::Fullscreen));
    pt::setCondition(Condition::Fullscreen, false);  // the first report: nothing to do
    EXPECT_FALSE(on());

    pt::setCondition(Condition::Fullscreen, true);
    EXPECT_TRUE(on());
    EXPECT_TRUE(checked());
    EXPECT_FALSE(probe().deadline());
    // The very child the menu entry starts.
    const auto runs = tools->waitForRuns("caffeinate", 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{"-d", "-i", "-m", "-s", "-u", "-w", std::to_string(getpid())}));

    pt::setCondition(Condition::Fullscreen, false);
    EXPECT_FALSE(on());
    EXPECT_FALSE(checked());
}

TEST_F(TriggersTest, PersonSwitchingOffKeepsTheConditionQuietUntilItEnds) {
    launchWith(true, false);
    pt::setCondition(Condition::Fullscreen, true);
    ASSERT_TRUE(on());
    controller->toggle();  // off by hand, still fullscreen
    EXPECT_FALSE(on());
    pt::setCondition(Condition::Fullscreen, true);  // repeated news changes nothing
    EXPECT_FALSE(on());

    pt::setCondition(Condition::Fullscreen, false);
    EXPECT_FALSE(on());
    pt::setCondition(Condition::Fullscreen, true);  // a new start acts again
    EXPECT_TRUE(on());
}

TEST_F(TriggersTest, KeepAwakeThePersonTouchedOutlastsTheCondition) {
    launchWith(false, true);
    // Each way the person says "on" while a condition's keep-awake runs makes it theirs.
    auto& self = *controller;
    const std::vector<std::pair<const char*, std::function<void()>>> touches = {
        {"menu off and on", [&self] { self.toggle(), self.toggle(); }},
        {"command line --on", [] { pt::sendRemote({platform::remote::Action::On}); }},
    };
    for (const auto& [name, touch] : touches) {
        SCOPED_TRACE(name);
        pt::setCondition(Condition::MediaPlaying, true);
        ASSERT_TRUE(on());
        touch();
        ASSERT_TRUE(on());
        pt::setCondition(Condition::MediaPlaying, false);
        EXPECT_TRUE(on());
        controller->toggle();  // the person's off, with nothing holding: the next case starts clean
        ASSERT_FALSE(on());
    }
}

TEST_F(TriggersTest, TimedKeepAwakeIsNeitherCutShortNorExtended) {
    launchWith(true, true);
    controller->startTimedFor(15 * 60);
    const auto deadline = probe().deadline();
    ASSERT_TRUE(deadline);

    pt::setCondition(Condition::Fullscreen, true);
    pt::setCondition(Condition::Fullscreen, false);
    EXPECT_TRUE(on());
    EXPECT_EQ(probe().deadline(), deadline);

    // A condition that holds when the time is up does not carry it on.
    pt::setCondition(Condition::MediaPlaying, true);
    pt::advance(15 * 60 + 1);
    EXPECT_FALSE(on());
    EXPECT_FALSE(probe().deadline());
}

TEST_F(TriggersTest, KeepAwakeEndsWhenTheLastConditionThatHoldsEnds) {
    launchWith(true, true, {"rsync"});
    pt::setCondition(Condition::Fullscreen, true);
    pt::setCondition(Condition::MediaPlaying, true);
    pt::setCondition(Condition::ProgramRunning, true);
    pt::setCondition(Condition::Fullscreen, false);
    pt::setCondition(Condition::ProgramRunning, false);
    EXPECT_TRUE(on());
    pt::setCondition(Condition::MediaPlaying, false);
    EXPECT_FALSE(on());
}

TEST_F(TriggersTest, ConditionsNeverTouchLidClosedMode) {
    launchWith(true, false);
    const auto pmsetRuns = tools->runs("pmset").size();
    const auto osascriptRuns = tools->runs("osascript").size();
    pt::setCondition(Condition::Fullscreen, true);
    pt::setCondition(Condition::Fullscreen, false);
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_EQ(tools->runs("pmset").size(), pmsetRuns);
    EXPECT_EQ(tools->runs("osascript").size(), osascriptRuns);

    // Lid-closed mode switched off by the person ends keep-awake, and the condition that
    // holds meanwhile does not switch it straight back on.
    controller->toggleLid();
    ASSERT_TRUE(probe().lidSleepDisabled());
    pt::setCondition(Condition::Fullscreen, true);
    controller->toggleLid();
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_FALSE(on());
}

TEST_F(TriggersTest, BatteryGuardIsNotUndoneByACondition) {
    launchWith(true, false);
    pt::setCondition(Condition::Fullscreen, true);
    ASSERT_TRUE(on());
    pt::setPowerState(platform::PowerState{true, 10.0, platform::BatteryWarning::None});
    EXPECT_FALSE(on());
    pt::setPowerState(platform::PowerState{true, 9.0, platform::BatteryWarning::None});
    EXPECT_FALSE(on());
}

TEST_F(TriggersTest, SettingsChangesStartAndStopWatching) {
    launch();
    // Nothing chosen: nothing is watched at all, so nothing costs anything.
    EXPECT_FALSE(pt::conditionWatched(Condition::Fullscreen));
    EXPECT_FALSE(pt::conditionWatched(Condition::MediaPlaying));
    EXPECT_FALSE(pt::conditionWatched(Condition::ProgramRunning));

    changePreferences([] {
        pt::setDefault(settings::kKeepAwakeWhileFullscreen, true);
        pt::setStringListDefault(settings::kKeepAwakeWhileRunning, {" /usr/bin/rsync ", "make", "rsync", ""});
    });
    EXPECT_TRUE(pt::conditionWatched(Condition::Fullscreen));
    EXPECT_EQ(pt::watchedProgramNames(), (std::vector<std::string>{"rsync", "make"}));

    // Switched off while its condition holds and kept keep-awake on: that ends it.
    pt::setCondition(Condition::Fullscreen, true);
    ASSERT_TRUE(on());
    changePreferences([] { pt::setDefault(settings::kKeepAwakeWhileFullscreen, false); });
    EXPECT_FALSE(pt::conditionWatched(Condition::Fullscreen));
    EXPECT_FALSE(on());

    // A new list is a new watch; an emptied one is none.
    changePreferences([] { pt::setStringListDefault(settings::kKeepAwakeWhileRunning, {"ffmpeg"}); });
    EXPECT_EQ(pt::watchedProgramNames(), (std::vector<std::string>{"ffmpeg"}));
    changePreferences([] { pt::setStringListDefault(settings::kKeepAwakeWhileRunning, {}); });
    EXPECT_FALSE(pt::conditionWatched(Condition::ProgramRunning));
}

TEST_F(TriggersTest, ConditionTheSystemCannotTellIsNotWatched) {
    pt::setConditionUnavailable(Condition::Fullscreen);
    launchWith(true, false);
    EXPECT_FALSE(pt::conditionWatched(Condition::Fullscreen));
    pt::setCondition(Condition::Fullscreen, true);
    EXPECT_FALSE(on());
}

TEST_F(TriggersTest, DisplaySleepIsAllowedOnlyWhenThePersonSaysSo) {
    struct Case {
        const char* name;
        std::optional<platform::DefaultsValue> stored;
        bool withDisplay;
    };
    const Case cases[] = {
        {"not set", std::nullopt, true},
        {"off", false, true},
        {"on", true, false},
        {"not a boolean", std::string("yes"), true},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) pt::setDefault(settings::kAllowDisplaySleep, *c.stored);
        const auto before = tools->runs("caffeinate").size();
        controller->toggle();
        const auto runs = tools->waitForRuns("caffeinate", before + 1);
        ASSERT_EQ(runs.size(), before + 1);
        std::vector<std::string> expected{"-i", "-m", "-s", "-u", "-w", std::to_string(getpid())};
        if (c.withDisplay) expected.insert(expected.begin(), "-d");
        EXPECT_EQ(runs.back().args, expected);
        const pid_t pid = readyChildPid();
        controller->toggle();
        tools->waitForTerm(pid, "caffeinate");
    }
}

TEST_F(TriggersTest, StateSaysWhichConditionKeepsItOn) {
    launchWith(true, true);
    const auto told = [] { return pt::publishedStates().back(); };
    pt::setCondition(Condition::MediaPlaying, true);
    EXPECT_EQ(told().keptAwakeBy, Condition::MediaPlaying);
    EXPECT_EQ(platform::statusForPerson(told(), pt::now()),
              "keep-awake: on, while media plays\nlid-closed mode: off\nbattery guard: at 15%\n");
    // Another condition holds it once the first has ended.
    pt::setCondition(Condition::Fullscreen, true);
    pt::setCondition(Condition::MediaPlaying, false);
    EXPECT_EQ(told().keptAwakeBy, Condition::Fullscreen);
    EXPECT_NE(platform::statusAsJson(told(), pt::now()).find("\"keptAwakeBy\":\"fullscreen\""), std::string::npos);
    // The person's keep-awake is theirs, whatever holds.
    controller->toggle();
    controller->toggle();
    EXPECT_EQ(told().keptAwakeBy, std::nullopt);
    EXPECT_NE(platform::statusAsJson(told(), pt::now()).find("\"keptAwakeBy\":null"), std::string::npos);
}

TEST_F(TriggersTest, SettingsRequestShowsTheWindowWhereOneCanBeShown) {
    launch();
    EXPECT_EQ(pt::sendRemote({platform::remote::Action::Settings})->outcome, platform::remote::Outcome::Done);
    EXPECT_EQ(pt::settingsWindowShows(), 1);
    pt::setWindowsCanShow(false);
    EXPECT_EQ(pt::sendRemote({platform::remote::Action::Settings})->outcome, platform::remote::Outcome::Refused);
}

}  // namespace
}  // namespace zanbaruq
