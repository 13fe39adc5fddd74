// Lid-closed mode: the setting switched with keep-awake, and nothing changed on failure.
#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using platform::ControlState;
namespace pt = platform::testing;

// Drives the controller's lid switch through success, refusal and a missing tool, and checks the
// recorded state, the menu mark and the keep-awake child together. Each test begins after a
// finished launch, because SetUp runs the base fixture first and then launches. The osascript stub
// takes the place of the real system change: its exit status decides whether a switch counts, and
// its recorded runs show what was asked.
class LidMode : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
    std::vector<std::string> digitsAsked() const {
        std::vector<std::string> d;
        // The digit sits at offset 39 of the second argument: 16 characters of "do shell script ",
        // one quote and 22 of "pmset -a disablesleep " come before it. Rewording the command moves
        // it.
        for (const auto& r : tools->runs("osascript")) d.push_back(r.args.at(1).substr(39, 1));
        return d;
    }
};

TEST_F(LidMode, OnFromIdleStartsOpenEndedKeepAwake) {
    controller->toggleLid();
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_TRUE(probe().active());
    EXPECT_FALSE(probe().deadline());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::On);
    EXPECT_EQ(digitsAsked(), std::vector<std::string>{"1"});
}

TEST_F(LidMode, OnDuringTimedKeepAwakeKeepsChildAndDeadlineAndOutlivesIt) {
    presetItem(0)->performAction();
    auto child = probe().caffeinate();
    auto deadline = probe().deadline();
    controller->toggleLid();
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_EQ(probe().caffeinate(), child);
    EXPECT_EQ(probe().deadline(), deadline);
    // The first preset lasts 900 seconds, so this step lands exactly on the deadline: keep-awake
    // ends and the mode stays on.
    pt::advance(900);
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::On);
    EXPECT_EQ(pt::statusItems().at(0)->button()->image()->path(), std::string(ZB_RESOURCE_DIR) + "/menubar.png");
}

TEST_F(LidMode, OnWithKeepAwakeAlreadyRunningKeepsItAndOffEndsIt) {
    controller->toggle();
    auto child = probe().caffeinate();
    controller->toggleLid();
    EXPECT_EQ(probe().caffeinate(), child);
    // Switching the mode off ends keep-awake even though it was started by hand before the mode.
    controller->toggleLid();
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(digitsAsked(), (std::vector<std::string>{"1", "0"}));
}

TEST_F(LidMode, OffWhenKeepAwakeWasAlreadyOff) {
    controller->toggleLid();
    // Ends keep-awake alone. The next toggleLid must leave it off, not flip it back on.
    controller->toggle();
    ASSERT_FALSE(probe().active());
    controller->toggleLid();
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::Off);
}

TEST_F(LidMode, RefusedChangeChangesNothingInEitherDirection) {
    tools->configure("osascript", {"exit 1"});
    controller->toggleLid();
    EXPECT_FALSE(probe().lidSleepDisabled());
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::Off);

    tools->configure("osascript", {"exit 0"});
    controller->toggleLid();
    auto child = probe().caffeinate();
    tools->configure("osascript", {"exit 126"});  // password dialog dismissed
    controller->toggleLid();
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_TRUE(probe().active());
    // The same child shows that the refused switch-off neither ended nor restarted keep-awake.
    EXPECT_EQ(probe().caffeinate(), child);
    EXPECT_EQ(probe().lidItem()->state(), ControlState::On);
}

TEST_F(LidMode, LaunchFailureLeavesTheModeOnWithKeepAwakeOff) {
    // Only the child's start fails here. The setting change still succeeds and is not rolled back.
    tools->remove("caffeinate");
    controller->toggleLid();
    EXPECT_TRUE(probe().lidSleepDisabled());
    EXPECT_FALSE(probe().active());
}

}  // namespace
}  // namespace zanbaruq
