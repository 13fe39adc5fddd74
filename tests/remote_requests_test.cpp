// Requests from outside the menu: carried out with the menu's own operations, refused whole
// when an argument is bad, and the state told to watchers only when it changes.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "app/time_of_day.h"
#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using platform::ControlState;
using platform::Date;
using platform::dateByAddingTimeInterval;
namespace pt = platform::testing;
namespace remote = platform::remote;
using remote::Action;
using remote::Outcome;

remote::Request request(Action action) {
    remote::Request r;
    r.action = action;
    return r;
}
remote::Request forSeconds(double seconds) {
    auto r = request(Action::For);
    r.seconds = seconds;
    return r;
}
remote::Request lid(bool on) {
    auto r = request(Action::Lid);
    r.on = on;
    return r;
}

// Local time in a zone of its own for the test, named by rule so that no zone files are needed.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

Date at(double unixSeconds) {
    return Date(std::chrono::duration<double>(unixSeconds));
}

class RemoteRequests : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
    Outcome send(const remote::Request& r) {
        auto answer = pt::sendRemote(r);
        EXPECT_TRUE(answer) << "every request is answered";
        return answer ? answer->outcome : Outcome::Invalid;
    }
    remote::State told() const { return pt::publishedStates().back(); }
};

TEST_F(RemoteRequests, ServedOnceTheLaunchHasReadTheSettingAndToldTheStartingState) {
    EXPECT_TRUE(pt::remoteServed());
    ASSERT_FALSE(pt::publishedStates().empty());
    EXPECT_EQ(told(), (remote::State{false, std::nullopt, false, 15, std::nullopt}));
}

TEST_F(RemoteRequests, KeepAwakeSwitchesAsTheMenuEntryDoes) {
    EXPECT_EQ(send(request(Action::Toggle)), Outcome::Done);
    EXPECT_TRUE(probe().active());
    EXPECT_EQ(probe().toggleItem()->state(), ControlState::On);
    EXPECT_TRUE(told().keepAwake);
    EXPECT_EQ(send(request(Action::Toggle)), Outcome::Done);
    EXPECT_FALSE(probe().active());

    // On and off are idempotent: asking twice changes nothing the second time.
    EXPECT_EQ(send(request(Action::On)), Outcome::Done);
    const auto child = probe().caffeinate();
    EXPECT_EQ(send(request(Action::On)), Outcome::Done);
    EXPECT_EQ(probe().caffeinate(), child);
    EXPECT_EQ(send(request(Action::Off)), Outcome::Done);
    EXPECT_EQ(send(request(Action::Off)), Outcome::Done);
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(probe().toggleItem()->state(), ControlState::Off);
    EXPECT_FALSE(told().keepAwake);
}

TEST_F(RemoteRequests, AnyDurationRunsAsAPresetDoesAndOnLeavesItWithoutAnEnd) {
    const Date t0 = pt::now();
    EXPECT_EQ(send(forSeconds(90 * 60)), Outcome::Done);
    ASSERT_TRUE(probe().deadline());
    EXPECT_EQ(*probe().deadline(), dateByAddingTimeInterval(t0, 5400));
    ASSERT_EQ(pt::scheduledTimers().size(), 1u);
    EXPECT_TRUE(pt::scheduledTimers()[0].inCommonModes);
    const std::string title = probe().toggleItem()->attributedTitle()->runs()[0].text;
    EXPECT_NE(title.find("90:00"), std::string::npos) << title;
    EXPECT_EQ(told().deadline, probe().deadline());

    const auto child = probe().caffeinate();
    EXPECT_EQ(send(request(Action::On)), Outcome::Done);
    EXPECT_EQ(probe().caffeinate(), child) << "the child that keeps awake stays";
    EXPECT_FALSE(probe().deadline());
    EXPECT_TRUE(pt::scheduledTimers().empty());
    EXPECT_EQ(told().deadline, std::nullopt);
}

TEST_F(RemoteRequests, TheCountdownTellsWatchersNothingUntilItEnds) {
    ASSERT_EQ(send(forSeconds(60)), Outcome::Done);
    const auto toldSoFar = pt::publishedStates().size();
    pt::advance(59);
    EXPECT_EQ(pt::publishedStates().size(), toldSoFar) << "a tick changes no property";
    pt::advance(1);
    EXPECT_EQ(pt::publishedStates().size(), toldSoFar + 1);
    EXPECT_EQ(told(), (remote::State{false, std::nullopt, false, 15, std::nullopt}));
}

TEST_F(RemoteRequests, BadArgumentsAreRefusedAndChangeNothing) {
    auto badHour = request(Action::Until);
    badHour.hour = 24;
    auto badPercent = request(Action::BatteryGuard);
    badPercent.percent = 101;
    const remote::Request bad[] = {
        forSeconds(std::numeric_limits<double>::quiet_NaN()),
        forSeconds(-300),
        forSeconds(0),
        forSeconds(59),
        forSeconds(24 * 3600 + 1),
        forSeconds(std::numeric_limits<double>::infinity()),
        badHour,
        badPercent,
    };
    const auto toldBefore = pt::publishedStates();
    for (const auto& r : bad) {
        auto answer = pt::sendRemote(r);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, Outcome::Invalid);
        EXPECT_FALSE(answer->message.empty());
    }
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(tools->runs("caffeinate").empty());
    EXPECT_EQ(probe().batteryGuardPercent(), 15);
    EXPECT_EQ(pt::publishedStates(), toldBefore);
}

TEST_F(RemoteRequests, LidModeAnswersAfterThePasswordAndSaysWhenItWasRefused) {
    tools->configure("osascript", {"exit 126"});  // the dialog dismissed
    EXPECT_EQ(send(lid(true)), Outcome::Refused);
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_FALSE(probe().active());

    tools->configure("osascript", {"exit 0"});
    EXPECT_EQ(send(lid(true)), Outcome::Done);
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_TRUE(probe().active());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::On);
    EXPECT_TRUE(told().lidMode);

    const auto asked = tools->runs("osascript").size();
    EXPECT_EQ(send(lid(true)), Outcome::Done);
    EXPECT_EQ(tools->runs("osascript").size(), asked) << "already on: no second password";

    EXPECT_EQ(send(lid(false)), Outcome::Done);
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_FALSE(told().lidMode);
}

TEST_F(RemoteRequests, ABatteryGuardAboveTheChargeActsAtOnce) {
    pt::setPowerState(platform::PowerState{true, 40.0, platform::BatteryWarning::None});
    ASSERT_EQ(send(request(Action::On)), Outcome::Done);
    auto guard = request(Action::BatteryGuard);
    guard.percent = 0;
    EXPECT_EQ(send(guard), Outcome::Done);
    EXPECT_EQ(probe().batteryGuardPercent(), 0);
    EXPECT_EQ(told().batteryGuardPercent, 0);
    EXPECT_TRUE(probe().active());

    guard.percent = 50;
    EXPECT_EQ(send(guard), Outcome::Done);
    EXPECT_EQ(pt::storedDefault("batteryGuardPercent"), platform::DefaultsValue(std::int64_t{50}));
    EXPECT_FALSE(probe().active()) << "the charge is already below the new threshold";
    EXPECT_EQ(pt::shownNotices().size(), 1u);
}

TEST_F(RemoteRequests, QuitEndsAsTheQuitEntryDoes) {
    EXPECT_EQ(send(request(Action::Quit)), Outcome::Done);
    EXPECT_TRUE(pt::terminateRequested());
}

TEST(TimeOfDay, TheNextSuchTimeTodayOrTomorrowFollowingTheZone) {
    struct Case {
        const char* zone;
        double now;  // Unix seconds
        int hour, minute;
        double expected;
        const char* what;
    };
    // 2027-01-15 08:00:00 UTC = 1'800'000'000 - 0 (the scripted clock's start).
    constexpr double kStart = 1'800'000'000.0;
    const Case cases[] = {
        {"UTC0", kStart, 9, 30, kStart + 5400, "later today"},
        {"UTC0", kStart, 7, 0, kStart + 23 * 3600, "earlier: tomorrow"},
        {"UTC0", kStart, 8, 0, kStart + 24 * 3600, "now: tomorrow, never a zero length"},
        {"UTC0", kStart + 0.5, 8, 1, kStart + 60, "between seconds"},
        {"<+03>-3", kStart, 12, 0, kStart + 3600, "east of UTC"},
        // 2027-03-28 is the last Sunday of March: at 02:00 CET the clock moves to 03:00 CEST.
        // 00:30 CET = 2027-03-27 23:30 UTC = 1806190200.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1806190200.0, 3, 30, 1806190200.0 + 2 * 3600, "across the spring change"},
    };
    for (const auto& c : cases) {
        LocalZone zone(c.zone);
        const Date next = nextTimeOfDay(c.hour, c.minute, at(c.now));
        EXPECT_DOUBLE_EQ(next.time_since_epoch().count(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zanbaruq
