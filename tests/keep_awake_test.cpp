// Keep-awake: the child's command line, stopping, replacing, and children that end by themselves.
#include <unistd.h>

#include "support/controller_fixture.h"

namespace zanbaruq {
namespace {

using namespace std::chrono_literals;
namespace pt = platform::testing;

class KeepAwake : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
};

// The controller runs inside the test process, so the pid after -w is the test's own. With it
// caffeinate ends when this process does, so even a crash does not leave the machine awake.
TEST_F(KeepAwake, ChildCommandLineIsExactlyTheFlagsAndOurPid) {
    controller->toggle();
    ASSERT_TRUE(probe().active());
    // The child starts on its own time after toggle() returns, so its record has to be waited for.
    auto runs = tools->waitForRuns("caffeinate", 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-d", "-i", "-m", "-s", "-u", "-w", std::to_string(::getpid())}));
    // Only the three standard streams may reach the child; any other number would be a descriptor
    // leaked from the app.
    EXPECT_EQ(runs[0].fds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(probe().toggleItem()->state(), platform::ControlState::On);
}

TEST_F(KeepAwake, ToggleOffTerminatesAndTheLateNoticeChangesNothing) {
    controller->toggle();
    pid_t pid = readyChildPid();
    controller->toggle();
    // The state is off at once, before the child is known to have ended. The same check after the
    // queue has run shows that the late notice does not change it.
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(probe().caffeinate(), nullptr);
    EXPECT_TRUE(tools->waitForTerm(pid, "caffeinate"));
    ASSERT_TRUE(pt::waitForMainQueue(5s));  // the exit notice
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(probe().toggleItem()->state(), platform::ControlState::Off);
}

// The harder order is the second: the first child's notice arrives when the second child is
// already the current one, and must not be taken for the end of that one.
TEST_F(KeepAwake, OffThenOnAtOnceKeepsTheSecondChildWhenTheFirstNoticeComesBeforeOrAfter) {
    for (bool noticeBeforeSecondLaunch : {true, false}) {
        SCOPED_TRACE(noticeBeforeSecondLaunch);
        controller->toggle();
        pid_t first = childPid();
        controller->toggle();
        if (noticeBeforeSecondLaunch) {
            ASSERT_TRUE(pt::waitForMainQueue(5s));
            controller->toggle();
        } else {
            controller->toggle();
            ASSERT_TRUE(pt::waitForMainQueue(5s));
        }
        ASSERT_TRUE(waitUntilGone(first));
        // Runs whatever was queued while waiting for the first child to go, so that a stray notice
        // would do its harm before the checks below.
        pt::runMainQueue();
        EXPECT_TRUE(probe().active());
        ASSERT_NE(probe().caffeinate(), nullptr);
        EXPECT_NE(childPid(), first);
        EXPECT_TRUE(probe().caffeinate()->isRunning());
        controller->toggle();
        ASSERT_TRUE(pt::waitForMainQueue(5s));  // the second child's notice, before the next round
    }
}

TEST_F(KeepAwake, MissingOrNotExecutableToolLeavesKeepAwakeOffSilently) {
    for (bool missing : {true, false}) {
        if (missing) tools->remove("caffeinate");
        else tools->makeNotExecutable("caffeinate");
        // Only the toggle runs under capture, and both streams are given back before the state
        // checks, so their failure messages are not swallowed.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        controller->toggle();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(probe().active());
        EXPECT_EQ(probe().caffeinate(), nullptr);
        EXPECT_EQ(probe().toggleItem()->state(), platform::ControlState::Off);
        EXPECT_TRUE(pt::shownAlerts().empty());
    }
}

TEST_F(KeepAwake, StopWhileOffSignalsNothingAndStillClearsTheCountdown) {
    // Called directly, because toggle() would start a child when keep-awake is off.
    probe().stopCaffeinate();
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(tools->runs("caffeinate").empty());
    EXPECT_FALSE(probe().deadline());
    EXPECT_EQ(probe().timer(), nullptr);
}

TEST_F(KeepAwake, ManyCyclesLeaveNoZombies) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 30; ++i) {
        controller->toggle();
        // The pid has to be noted before the next toggle, which makes the controller let go of the
        // child.
        pids.push_back(childPid());
        controller->toggle();
    }
    for (pid_t p : pids) EXPECT_TRUE(waitUntilGone(p));
    EXPECT_EQ(zombieChildren(), 0);
    // After 30 cycles a descriptor left open in the app would show up in the list of a later
    // child.
    for (const auto& run : tools->runs("caffeinate")) EXPECT_EQ(run.fds, (std::vector<int>{0, 1, 2}));
}

TEST_F(KeepAwake, NoticeAfterTheControllerIsGoneDoesNothing) {
    controller->toggle();
    pid_t pid = childPid();
    // If anything but the test still owned the controller, such as the handler waiting for the
    // child's exit, this weak pointer would not expire after the reset.
    auto weak = std::weak_ptr<AppDelegate>(controller);
    // Drop the controller without stopping: the child lives on, its notice finds no one.
    controller.reset();
    EXPECT_TRUE(weak.expired());
    ::kill(pid, SIGTERM);
    // The notice still arrives through the main queue and has to run harmlessly with no controller
    // left.
    EXPECT_TRUE(pt::waitForMainQueue(5s));
    EXPECT_TRUE(waitUntilGone(pid));
}

// A child that ends by itself (killed from outside) ends keep-awake however it was started:
// open-ended, timed, or with lid-closed mode, which stays as it was.
struct KilledChildCase {
    const char* name;
    // Takes both the controller and a preset so that every way of starting fits one signature. The
    // lambdas below capture nothing, which is what lets them convert to a plain function pointer.
    void (*start)(AppDelegate& controller, const std::shared_ptr<platform::MenuItem>& firstPreset);
    bool lidMode;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct; otherwise failures would print the struct's raw bytes.
void PrintTo(const KilledChildCase& c, std::ostream* os) { *os << c.name; }

class ChildKilledFromOutside : public KeepAwake, public ::testing::WithParamInterface<KilledChildCase> {};

TEST_P(ChildKilledFromOutside, TurnsKeepAwakeOffOnScreenAndCanStartAgain) {
    const KilledChildCase& c = GetParam();
    c.start(*controller, presetItem(0));
    ASSERT_TRUE(probe().active());
    // Starting through the lid mode has already run osascript once, so later checks compare with
    // this count and not with zero.
    const auto osascriptRuns = tools->runs("osascript").size();
    ::kill(childPid(), SIGKILL);
    ASSERT_TRUE(pt::waitForMainQueue(5s));
    EXPECT_FALSE(probe().active());
    EXPECT_EQ(probe().caffeinate(), nullptr);
    EXPECT_FALSE(probe().deadline());
    EXPECT_EQ(probe().timer(), nullptr);
    // A countdown left scheduled in the timed case could later end a keep-awake that was started
    // afresh.
    EXPECT_TRUE(pt::scheduledTimers().empty());
    EXPECT_EQ(probe().toggleItem()->state(), platform::ControlState::Off);
    // The mode and the setting are left alone: nothing asked of the tool.
    EXPECT_EQ(probe().lidSleepDisabled(), c.lidMode);
    EXPECT_EQ(probe().lidItem()->state(), c.lidMode ? platform::ControlState::On : platform::ControlState::Off);
    EXPECT_EQ(tools->runs("osascript").size(), osascriptRuns);
    // The picture depends on both modes: with keep-awake gone it is the empty one only if the lid
    // mode is off too.
    EXPECT_EQ(pt::statusItems().at(0)->button()->image()->path(),
              std::string(ZB_RESOURCE_DIR) + (c.lidMode ? "/menubar.png" : "/menubar_empty.png"));
    // Keep-awake can be started again without touching the mode.
    controller->toggle();
    EXPECT_TRUE(probe().active());
    EXPECT_EQ(probe().lidSleepDisabled(), c.lidMode);
    EXPECT_EQ(tools->runs("osascript").size(), osascriptRuns);
}

// The last argument turns each name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    HoweverStarted, ChildKilledFromOutside,
    ::testing::Values(
        KilledChildCase{"OpenEnded", [](AppDelegate& c, const auto&) { c.toggle(); }, false},
        KilledChildCase{"Timed", [](AppDelegate&, const auto& preset) { preset->performAction(); }, false},
        KilledChildCase{"LidMode", [](AppDelegate& c, const auto&) { c.toggleLid(); }, true}),
    [](const ::testing::TestParamInfo<KilledChildCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zanbaruq
