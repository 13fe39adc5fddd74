// The battery guard: on battery, a fall to the threshold or a system warning ends keep-awake
// and lid-closed mode through the menu's own switch-offs, and says so.
#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using platform::BatteryWarning;
using platform::ControlState;
using platform::PowerState;
namespace pt = platform::testing;

// The first field of PowerState is true on battery. The warning defaults to None, so a test that
// passes only a percentage exercises the threshold alone.
PowerState onBattery(double percent, BatteryWarning warning = BatteryWarning::None) {
    return PowerState{true, percent, warning};
}
PowerState charging(double percent) {
    return PowerState{false, percent, BatteryWarning::None};
}

// Each test starts with the app launched and 60% reported on battery, well above the default
// threshold of 15 and without a warning, so the next low report counts as a new fall. Tests that
// loop over cases call TearDown() and SetUp() themselves to get this start again.
class BatteryGuard : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
        pt::setPowerState(onBattery(60));
    }
    // The digit of each lid-closed change asked for, in order.
    std::vector<std::string> digitsAsked() const {
        std::vector<std::string> d;
        // The script is the second argument, after the flag. pmsetScript() puts the digit straight
        // after kScriptHead, so offset 39 is right only while that head is 39 characters long;
        // change the two together.
        for (const auto& r : tools->runs("osascript")) d.push_back(r.args.at(1).substr(39, 1));
        return d;
    }
    // Bodies in the order shown. Switching the lid mode on while on battery shows a notice too, so
    // tests take back() to read what the guard said last.
    std::vector<std::string> noticeBodies() const {
        std::vector<std::string> out;
        for (const auto& n : pt::shownNotices()) out.push_back(n.body);
        return out;
    }
    // Checks the controller's state and what the person sees, both menu items and the menu bar
    // picture, because either could be left behind when the other is cleared.
    void expectAllOff() const {
        EXPECT_FALSE(probe().active());
        EXPECT_FALSE(probe().caffeinate());
        EXPECT_FALSE(probe().timer());
        EXPECT_FALSE(probe().deadline());
        EXPECT_FALSE(probe().lidSleepDisabled());
        EXPECT_EQ(probe().toggleItem()->state(), ControlState::Off);
        EXPECT_EQ(probe().lidItem()->state(), ControlState::Off);
        EXPECT_EQ(pt::statusItems().at(0)->button()->image()->path(),
                  std::string(ZB_RESOURCE_DIR) + "/menubar_empty.png");
    }
};

TEST_F(BatteryGuard, LaunchFollowsThePowerSource) {
    EXPECT_TRUE(pt::powerSourceObserved());
}

// The threshold itself counts as reached: with the default of 15, a report of 16 must leave
// everything on and the report of 15 must end it.
TEST_F(BatteryGuard, FallToTheThresholdEndsWhatIsOnAndSaysWhat) {
    struct Case {
        const char* name;
        bool timed, keepAwake, lid;
        const char* body;
    };
    const Case cases[] = {
        {"keep-awake", false, true, false, texts::kEndedKeepAwake},
        {"timed keep-awake", true, false, false, texts::kEndedKeepAwake},
        {"lid-closed mode", false, false, true, texts::kEndedBoth},  // the mode runs keep-awake too
        {"lid-closed mode whose keep-awake ended", false, false, true, texts::kEndedLidMode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp() once and will run TearDown() after the test, so
        // calling them in this order keeps the pairs balanced. Each round needs the fresh start,
        // since the digits are compared with the whole list of runs.
        TearDown();
        SetUp();
        if (c.timed) presetItem(1)->performAction();
        if (c.keepAwake) controller->toggle();
        if (c.lid) controller->toggleLid();
        // toggleLid() started keep-awake as well, so this toggle switches only that off and leaves
        // the lid mode on alone. The expected body picks out the case; converting it to
        // std::string compares the text, not the pointers.
        if (std::string(c.body) == texts::kEndedLidMode) controller->toggle();
        pid_t child = readyChildPid();
        pt::setPowerState(onBattery(16));
        EXPECT_EQ(probe().active() || probe().lidSleepDisabled(), true);

        pt::setPowerState(onBattery(15));
        expectAllOff();
        // In the last case keep-awake is already over before the fall, so there may be no child to
        // wait for.
        if (child > 0) {
            EXPECT_TRUE(tools->waitForTerm(child, "caffeinate"));
        }
        // The "1" comes from toggleLid() and the "0" from the guard. Keep-awake alone never goes
        // through osascript, so those cases expect an empty list.
        EXPECT_EQ(digitsAsked(), (c.lid ? std::vector<std::string>{"1", "0"} : std::vector<std::string>{}));
        ASSERT_FALSE(pt::shownNotices().empty());
        EXPECT_EQ(pt::shownNotices().back().title, "البطارية ضعيفة: 15\u066A");
        EXPECT_EQ(pt::shownNotices().back().body, c.body);
    }
}

// A low percentage alone is no sign: 5% on the charger changes nothing, and the same 5% on battery
// ends both modes.
TEST_F(BatteryGuard, ChargerOrIdleMeansNothingToEnd) {
    controller->toggleLid();
    pt::setPowerState(charging(5));
    EXPECT_TRUE(probe().active());
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_EQ(digitsAsked(), std::vector<std::string>{"1"});

    // Unplugged while low: that is the fall.
    pt::setPowerState(onBattery(5));
    EXPECT_FALSE(probe().active());
    EXPECT_FALSE(probe().lidSleepDisabled());

    // Nothing on: nothing run, nothing said.
    const auto said = pt::shownNotices().size();
    pt::setPowerState(charging(5));
    pt::setPowerState(onBattery(3, BatteryWarning::Critical));
    EXPECT_EQ(digitsAsked(), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(pt::shownNotices().size(), said);
}

TEST_F(BatteryGuard, EachNewSignActsOnceAndAModeSwitchedOnAfterwardsStays) {
    // The system warns above the threshold (its own level is higher).
    controller->toggle();
    // 19 is above the threshold of 15, so only the Low warning can have ended keep-awake here.
    pt::setPowerState(onBattery(19, BatteryWarning::Low));
    EXPECT_FALSE(probe().active());

    // Switched on again while warned: the person chose it; it stays while nothing new comes.
    controller->toggle();
    pt::setPowerState(onBattery(18, BatteryWarning::Low));
    EXPECT_TRUE(probe().active());
    // The threshold is a sign of its own.
    pt::setPowerState(onBattery(15, BatteryWarning::Low));
    EXPECT_FALSE(probe().active());

    controller->toggle();
    // 10 is still under the threshold and the warning is still Low. Both signs have been acted on
    // already, so keep-awake stays.
    pt::setPowerState(onBattery(10, BatteryWarning::Low));
    EXPECT_TRUE(probe().active());
    // Both reports say 4%, so only the worsening warning can be the new sign. The toggle at the
    // end of each pass switches keep-awake on again for the next one.
    for (auto warning : {BatteryWarning::Critical, BatteryWarning::Action}) {
        pt::setPowerState(onBattery(4, warning));
        EXPECT_FALSE(probe().active());
        controller->toggle();
    }
    // One notice for each ending: Low at 19, the threshold at 15, then Critical and Action.
    EXPECT_EQ(pt::shownNotices().size(), 4u);
}

TEST_F(BatteryGuard, NoInformationIsNoSign) {
    controller->toggle();
    pt::setPowerState(std::nullopt);
    EXPECT_TRUE(probe().active());
    // The source came back (its daemon restarted, say): what it says counts afresh.
    pt::setPowerState(onBattery(12));
    EXPECT_FALSE(probe().active());
}

// A stored value counts when it is a whole number from 0 to 100, held as an integer, a double or
// plain digits in text. Everything else gives the default of 15 and is neither rounded nor
// clamped: 12.5 does not become 12, and 101 does not become 100.
TEST_F(BatteryGuard, ThresholdPreference) {
    struct Case {
        const char* name;
        // With nullopt nothing is stored, which is not the same as the empty text further down.
        std::optional<platform::DefaultsValue> stored;
        int percent;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 15},
        {"number", platform::DefaultsValue(std::int64_t{30}), 30},
        {"text of a key file", platform::DefaultsValue(std::string("25")), 25},
        {"off", platform::DefaultsValue(std::string("0")), 0},
        {"whole double", platform::DefaultsValue(20.0), 20},
        {"hundred", platform::DefaultsValue(std::int64_t{100}), 100},
        {"fraction", platform::DefaultsValue(12.5), 15},
        {"negative", platform::DefaultsValue(std::string("-5")), 15},
        {"above a hundred", platform::DefaultsValue(std::int64_t{101}), 15},
        {"words", platform::DefaultsValue(std::string("ten")), 15},
        {"padded", platform::DefaultsValue(std::string(" 20")), 15},
        {"trailing sign", platform::DefaultsValue(std::string("20%")), 15},
        {"empty", platform::DefaultsValue(std::string()), 15},
        {"huge", platform::DefaultsValue(std::string("99999999999999999999")), 15},
        {"boolean", platform::DefaultsValue(true), 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::reset();
        if (c.stored) pt::setDefault("batteryGuardPercent", *c.stored);
        EXPECT_EQ(probe().batteryGuardPercent(), c.percent);
    }
}

TEST_F(BatteryGuard, OffMeansNoGuardAtAllAndAChangeCountsAtTheNextReport) {
    pt::setDefault("batteryGuardPercent", std::string("0"));
    controller->toggle();
    pt::setPowerState(onBattery(2, BatteryWarning::Action));
    EXPECT_TRUE(probe().active());

    // The preference is read again without a relaunch: 40 is under the new threshold of 50, so
    // this report ends keep-awake.
    pt::setDefault("batteryGuardPercent", std::string("50"));
    pt::setPowerState(onBattery(40));
    EXPECT_FALSE(probe().active());
}

TEST_F(BatteryGuard, RefusedSwitchOffKeepsTheModeShownOnAndIsNotRetriedAtEveryPercent) {
    controller->toggleLid();
    // Set only after the switch-on has succeeded. runPmset() returns false for any exit status but
    // 0, yet the tool has run, so the refused "0" still shows up in digitsAsked().
    tools->configure("osascript", {"exit 126"});
    pt::setPowerState(onBattery(15));
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::On);
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(noticeBodies().back(), std::string(texts::kEndedKeepAwake) + "\n" + texts::kLidModeStillOn);

    // Still below the threshold, but nothing new: a retry here would run the administrator script
    // again at every percent lost.
    pt::setPowerState(onBattery(14));
    pt::setPowerState(onBattery(13));
    EXPECT_EQ(digitsAsked(), (std::vector<std::string>{"1", "0"}));
    // A worse sign tries again.
    tools->configure("osascript", {"exit 0"});
    pt::setPowerState(onBattery(4, BatteryWarning::Critical));
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_EQ(digitsAsked(), (std::vector<std::string>{"1", "0", "0"}));
    // Keep-awake already ended at 15%, so this notice names the lid mode alone.
    EXPECT_EQ(noticeBodies().back(), texts::kEndedLidMode);
}

TEST_F(BatteryGuard, AWorseSignDuringARefusedSwitchOffTriesAgainOnceItIsOver) {
    controller->toggleLid();
    tools->configure("osascript", {"exit 1"});
    // The Critical report arrives while the switch-off is still being waited for. It must be
    // remembered and not start a second script inside the first. The observer sends it again
    // during the second attempt, where it is no longer new, so the digits stop at two zeros.
    pt::setWaitObserver([] { pt::setPowerState(onBattery(4, BatteryWarning::Critical)); });
    pt::setPowerState(onBattery(15));
    pt::setWaitObserver(nullptr);
    EXPECT_EQ(digitsAsked(), (std::vector<std::string>{"1", "0", "0"}));
    EXPECT_EQ(pt::shownNotices().size(), 3u);  // the lid on battery, then one per attempt
}

TEST_F(BatteryGuard, AFallDuringTheSwitchOnsPasswordActsOnceItIsOver) {
    // The fall to 14% comes while the switch-on is still under way. The "1" has to finish first
    // and the "0" follow it, or the mode would end up on with the battery low.
    pt::setWaitObserver([] { pt::setPowerState(onBattery(14)); });
    controller->toggleLid();
    pt::setWaitObserver(nullptr);
    expectAllOff();
    EXPECT_EQ(digitsAsked(), (std::vector<std::string>{"1", "0"}));
}

TEST_F(BatteryGuard, LidOnBatteryNoticeNamesTheThresholdWhereTheGuardWillAct) {
    struct Case {
        const char* name;
        PowerState power;
        const char* stored;
        std::optional<std::string> body;
    };
    // The threshold is named only where a later fall can still reach it. At 15% with the default
    // of 15 that fall has already happened, and with a stored 0 there is no guard, so both get the
    // general text.
    const Case cases[] = {
        {"above the threshold", onBattery(60), nullptr,
         "سيبقى اللابتوب يعمل وهو مغلق حتى تنزل البطارية إلى 15\u066A، فلا تضعه في حقيبة حتى ذلك الحين."},
        {"another threshold", onBattery(60), "40",
         "سيبقى اللابتوب يعمل وهو مغلق حتى تنزل البطارية إلى 40\u066A، فلا تضعه في حقيبة حتى ذلك الحين."},
        {"already at it", onBattery(15), nullptr, texts::kLidOnBattery},
        {"guard off", onBattery(60), "0", texts::kLidOnBattery},
        {"charger", charging(60), nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The preference and the power state must both be in place before toggleLid(), because the
        // notice is made from them at the switch-on.
        if (c.stored) pt::setDefault("batteryGuardPercent", std::string(c.stored));
        pt::setPowerState(c.power);
        controller->toggleLid();
        ASSERT_TRUE(probe().lidSleepDisabled());
        if (c.body) {
            ASSERT_EQ(pt::shownNotices().size(), 1u);
            EXPECT_EQ(pt::shownNotices()[0].title, texts::kLidOnBatteryTitle);
            EXPECT_EQ(pt::shownNotices()[0].body, *c.body);
        } else {
            EXPECT_TRUE(pt::shownNotices().empty());
        }
        // Switching off, or a refused switch-on, says nothing.
        controller->toggleLid();
        tools->configure("osascript", {"exit 1"});
        controller->toggleLid();
        // The count must be what it was after the first switch-on, so neither the switch-off nor
        // the refused switch-on added a notice.
        EXPECT_EQ(pt::shownNotices().size(), c.body ? 1u : 0u);
    }
}

}  // namespace
}  // namespace zanbaruq
