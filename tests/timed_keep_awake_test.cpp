// Timed keep-awake on the virtual clock: deadline, ticks, replacement and the end.
#include <functional>
#include <string>
#include <vector>

#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using namespace std::chrono_literals;
using namespace platform;
namespace pt = platform::testing;

class Timed : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
    std::string keepAwakeLine() const { return probe().toggleItem()->attributedTitle()->runs()[0].text; }
    std::string countdown(const char* mmss) const {
        std::string s = texts::kCountdownFormat;
        return s.substr(0, s.find('%')) + mmss;
    }
};

TEST_F(Timed, PresetSetsDeadlineAndCommonModeTimerAndShowsTheCountdownAtOnce) {
    const Date t0 = pt::now();
    presetItem(0)->performAction();
    EXPECT_TRUE(probe().active());
    ASSERT_TRUE(probe().deadline());
    EXPECT_EQ(*probe().deadline(), dateByAddingTimeInterval(t0, 900));
    auto timers = pt::scheduledTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].interval, 1.0);
    EXPECT_TRUE(timers[0].repeats);
    EXPECT_TRUE(timers[0].inCommonModes);
    EXPECT_EQ(timers[0].fireDate, dateByAddingTimeInterval(t0, 1));
    EXPECT_EQ(keepAwakeLine(), countdown("15:00"));
    EXPECT_EQ(probe().toggleItem()->state(), ControlState::On);

    pt::advance(0.1);  // no tick yet: the title stands still
    EXPECT_EQ(keepAwakeLine(), countdown("15:00"));
    pt::advance(0.9);
    EXPECT_EQ(keepAwakeLine(), countdown("14:59"));
    pt::advance(60);
    EXPECT_EQ(keepAwakeLine(), countdown("13:59"));
}

TEST_F(Timed, FirstRefreshShowsTruncatedRemainingWhenTheClockIsBetweenSeconds) {
    pt::setNow(dateByAddingTimeInterval(pt::now(), 0.25));
    presetItem(0)->performAction();
    EXPECT_EQ(keepAwakeLine(), countdown("15:00"));
    pt::jump(0.5);
    probe().updateUI();
    EXPECT_EQ(keepAwakeLine(), countdown("14:59"));
}

TEST_F(Timed, TickAtExactlyTheDeadlineEndsKeepAwakeAndNoTickFollows) {
    presetItem(0)->performAction();
    pid_t pid = readyChildPid();
    pt::advance(899);
    EXPECT_TRUE(probe().active());
    EXPECT_EQ(keepAwakeLine(), countdown("0:01"));
    pt::advance(1);  // clock == deadline
    EXPECT_FALSE(probe().active());
    EXPECT_FALSE(probe().deadline());
    EXPECT_EQ(probe().timer(), nullptr);
    EXPECT_TRUE(pt::scheduledTimers().empty());
    EXPECT_EQ(keepAwakeLine(), texts::kKeepAwake);
    EXPECT_EQ(probe().toggleItem()->state(), ControlState::Off);
    EXPECT_TRUE(tools->waitForTerm(pid, "caffeinate"));
    ASSERT_TRUE(pt::waitForMainQueue(5s));  // the stopped child's notice changes nothing
    EXPECT_FALSE(probe().active());
}

TEST_F(Timed, LateTickEndsAPassedDeadlineAtOnce) {
    presetItem(1)->performAction();
    pt::jump(4000);  // slept, or the clock was set forward
    EXPECT_TRUE(probe().active());
    pt::advance(1);
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(pt::scheduledTimers().empty());
}

TEST_F(Timed, SecondPresetReplacesChildAndDeadline) {
    presetItem(3)->performAction();
    pid_t first = readyChildPid();
    pt::advance(100);
    presetItem(0)->performAction();
    EXPECT_TRUE(probe().active());
    EXPECT_NE(childPid(), first);
    EXPECT_EQ(*probe().deadline(), dateByAddingTimeInterval(pt::now(), 900));
    EXPECT_EQ(pt::scheduledTimers().size(), 1u);
    EXPECT_TRUE(tools->waitForTerm(first, "caffeinate"));
    ASSERT_TRUE(pt::waitForMainQueue(5s));  // the old child's notice must not end the new run
    EXPECT_TRUE(probe().active());
    EXPECT_EQ(keepAwakeLine(), countdown("15:00"));
}

TEST_F(Timed, PresetDuringOpenEndedKeepAwakeMakesItTimed) {
    controller->toggle();
    pid_t first = readyChildPid();
    presetItem(2)->performAction();
    EXPECT_TRUE(probe().active());
    EXPECT_NE(childPid(), first);
    EXPECT_TRUE(probe().deadline());
    EXPECT_EQ(keepAwakeLine(), countdown("60:00"));
}

TEST_F(Timed, FailedLaunchShowsOffAndTheTimerClearsItselfAtTheDeadline) {
    tools->remove("caffeinate");
    presetItem(0)->performAction();
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(probe().deadline());
    EXPECT_EQ(keepAwakeLine(), texts::kKeepAwake);
    EXPECT_EQ(probe().toggleItem()->state(), ControlState::Off);
    pt::advance(899);
    EXPECT_EQ(pt::scheduledTimers().size(), 1u);
    pt::advance(1);
    EXPECT_TRUE(pt::scheduledTimers().empty());
    EXPECT_FALSE(probe().deadline());
}

TEST_F(Timed, TurningKeepAwakeOffLeavesNeitherTimerNorDeadline) {
    presetItem(0)->performAction();
    controller->toggle();
    EXPECT_FALSE(probe().active());
    EXPECT_FALSE(probe().deadline());
    EXPECT_EQ(probe().timer(), nullptr);
    EXPECT_TRUE(pt::scheduledTimers().empty());
}

TEST_F(Timed, TheEndIsToldOnlyWhenTheCountdownRunsOutAndThePersonWantsIt) {
    struct Case {
        const char* what;
        std::function<void(AppDelegate&)> before;  // after the preset was chosen
        std::vector<std::string> bodies;     // the notices' bodies, in order
    };
    const Case cases[] = {
        {"runs out", [](AppDelegate&) {}, {texts::kTimedEnd}},
        {"switched off first", [](AppDelegate& d) { d.toggle(); }, {}},
        {"the preference says no", [](AppDelegate&) { pt::setDefault("notifyAtEnd", false); }, {}},
        {"the preference is not a boolean", [](AppDelegate&) { pt::setDefault("notifyAtEnd", std::string("maybe")); },
         {texts::kTimedEnd}},
        {"lid-closed mode stays on", [](AppDelegate& d) { d.toggleLid(); }, {texts::kTimedEndLidStillOn}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        presetItem(0)->performAction();
        c.before(*controller);
        pt::advance(900);
        std::vector<std::string> bodies;
        for (const auto& n : pt::shownNotices()) {
            EXPECT_EQ(n.title, texts::kTimedEndTitle);
            bodies.push_back(n.body);
        }
        EXPECT_EQ(bodies, c.bodies);
        EXPECT_FALSE(probe().deadline());
        pt::advance(60);
        EXPECT_EQ(pt::shownNotices().size(), c.bodies.size()) << "told once";
    }
}

TEST_F(Timed, TimerDoesNotKeepTheControllerAlive) {
    presetItem(0)->performAction();
    pid_t pid = readyChildPid();
    std::weak_ptr<AppDelegate> weak = controller;
    controller.reset();
    EXPECT_TRUE(weak.expired());
    pt::advance(2);  // ticks find no controller and do nothing
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(pt::waitForMainQueue(5s));
}

}  // namespace
}  // namespace zanbaruq
