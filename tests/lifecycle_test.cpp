// Launch and termination sequences, and the program's start.
#include "support/controller_fixture.h"

namespace zanbaruq {
namespace {

using namespace std::chrono_literals;
using platform::ControlState;
namespace pt = platform::testing;

// Checks what the controller asks of the system when it starts and when it quits, by counting and
// reading the recorded runs of the stub tools. At launch pmset is queried, and a setting found on
// leads to one osascript request to switch it off. Quitting ends keep-awake, and sends the same
// request only while the controller still holds the setting to be on. Stub behaviour has to be
// configured before the launch or quit that will meet it. The last test starts the whole
// application instead of a bare controller.
constexpr const char* kSwitchOff = "do shell script \"pmset -a disablesleep 0\" with administrator privileges";

// Unlike the fixtures that launch in SetUp, this one leaves launch() to each test, because the
// answer of pmset must be in place before the launch reads it.
class Lifecycle : public ControllerTest {
protected:
    // Makes the pmset stub print one settings line, for example " SleepDisabled", two tabs and "1"
    // when on is true, and exit with success. Call it before launch().
    void settingReads(bool on) {
        tools->writeFile("pmset.out", std::string(" SleepDisabled\t\t") + (on ? "1" : "0") + "\n");
        tools->configure("pmset", {"print " + tools->path() + "/pmset.out", "exit 0"});
    }
};

TEST_F(Lifecycle, LaunchWithTheSettingOffAsksNothing) {
    settingReads(false);
    launch();
    EXPECT_EQ(tools->runs("pmset").size(), 1u);
    EXPECT_TRUE(tools->runs("osascript").empty());
    EXPECT_EQ(probe().lidItem()->state(), ControlState::Off);
    EXPECT_NE(pt::statusItems().at(0)->button()->image(), nullptr);
}

// A setting found on is switched off once. Where that fails the menu shows lid-closed mode on,
// as the system really is, so that the person can switch it off; a quit then asks again.
TEST_F(Lifecycle, LaunchWithTheSettingOnAsksOnceAndShowsWhatTheSystemIsLeftIn) {
    // The exit status of osascript decides the outcome: 0 means the switch-off took effect, 1
    // means it was refused and the setting is still on.
    const struct {
        const char* answer;
        bool stillOn;
    } cases[] = {{"exit 0", false}, {"exit 1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each round needs a fresh platform state, and the two directories are set again after the
        // reset. The tool folder is kept, so its recorded runs add up across rounds.
        pt::reset();
        pt::setToolDirectory(tools->path());
        pt::setResourceDirectory(ZB_RESOURCE_DIR);
        settingReads(true);
        tools->configure("osascript", {c.answer});
        // Counted per round because earlier runs remain: the first round leaves one run, so the
        // second starts from 1 and expects 2 after its launch.
        auto before = tools->runs("osascript").size();
        launch();
        auto runs = tools->runs("osascript");
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_EQ(runs.back().args.back(), kSwitchOff);
        EXPECT_EQ(probe().lidSleepDisabled(), c.stillOn);
        EXPECT_EQ(probe().lidItem()->state(), c.stillOn ? ControlState::On : ControlState::Off);
        EXPECT_FALSE(probe().active()) << "keep-awake is not started by the launch";
        EXPECT_EQ(pt::statusItems().at(0)->button()->image()->path(),
                  std::string(ZB_RESOURCE_DIR) + (c.stillOn ? "/menubar.png" : "/menubar_empty.png"));

        // Counted again so that the launch's own request is not taken for one made by the quit.
        before = tools->runs("osascript").size();
        controller->quitApp();
        EXPECT_TRUE(pt::terminateRequested());
        ASSERT_EQ(tools->runs("osascript").size(), before + (c.stillOn ? 1 : 0)) << "a quit switches off what is on";
        if (c.stillOn) {
            EXPECT_EQ(tools->runs("osascript").back().args.back(), kSwitchOff);
        }
    }
}

// The icon does not wait for the tools; lid-closed mode waits for the query's answer (and a
// switch-off where the setting was on) before it can be chosen.
TEST_F(Lifecycle, TheIconShowsWhileTheLaunchWaitsForTheToolsAndLidModeWaitsForTheAnswer) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "setting on" : "setting off");
        pt::reset();
        pt::setToolDirectory(tools->path());
        pt::setResourceDirectory(ZB_RESOURCE_DIR);
        settingReads(on);
        struct Seen {
            bool icon;
            bool lidUsable;
        };
        std::vector<Seen> seen;
        // Installed before launch() so that it samples the icon and the lid entry during the
        // launch's waits. The null checks cover a wait that comes before the controller or the
        // entry exists.
        pt::setWaitObserver([&] {
            const auto& items = pt::statusItems();
            const bool icon = !items.empty() && items[0]->button()->image() != nullptr;
            seen.push_back({icon, controller && probe().lidItem() && probe().lidItem()->isEnabled()});
        });
        launch();
        // Without at least one sample the loop below would check nothing and still pass.
        ASSERT_FALSE(seen.empty());
        for (const auto& s : seen) {
            EXPECT_TRUE(s.icon);
            EXPECT_FALSE(s.lidUsable);
        }
        EXPECT_TRUE(probe().lidItem()->isEnabled());
        EXPECT_TRUE(probe().sleepSettingChecked());
    }
}

TEST_F(Lifecycle, QuitWithLidModeOnSignalsTheChildFirstThenSwitchesTheSettingOff) {
    launch();
    controller->toggleLid();
    pid_t pid = readyChildPid();
    // This stub holds its answer until caffeinate has been signalled and notes that it saw it,
    // which proves the order. It then exits with 1, so the switch-off is refused and the mode
    // still reads on at the end.
    tools->configure("osascript", {"await-term caffeinate", "exit 1"});
    controller->quitApp();
    auto runs = tools->runs("osascript");
    ASSERT_EQ(runs.size(), 2u);
    // Two runs are expected, the switch-on from toggleLid and the switch-off from the quit. The
    // second is picked by its text, so the check does not depend on the order of the records.
    const auto& last = runs[0].args.at(1).find("disablesleep 0") != std::string::npos ? runs[0] : runs[1];
    EXPECT_EQ(last.args.at(1), kSwitchOff);
    // The change ran only after the child had been told to end.
    EXPECT_EQ(last.notes, std::vector<std::string>{"saw-term"});
    EXPECT_TRUE(tools->gotTerm(pid, "caffeinate"));
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(probe().lidSleepDisabled());  // not changed by quitting
}

TEST_F(Lifecycle, QuitDuringACountdownCancelsItWithoutWaiting) {
    launch();
    presetItem(0)->performAction();
    pid_t pid = readyChildPid();
    controller->quitApp();
    EXPECT_FALSE(probe().active());
    EXPECT_FALSE(probe().deadline());
    EXPECT_TRUE(pt::scheduledTimers().empty());
    // Nothing in this quit waits for the child, so the signal may be recorded a little later; the
    // test waits for it here.
    EXPECT_TRUE(tools->waitForTerm(pid, "caffeinate"));
}

TEST_F(Lifecycle, QuitWithEverythingOffStartsNoProcess) {
    launch();
    // The launch has already queried pmset, so only runs beyond this count would belong to the
    // quit.
    auto pmsetRuns = tools->runs("pmset").size();
    controller->quitApp();
    EXPECT_TRUE(pt::terminateRequested());
    EXPECT_TRUE(tools->runs("caffeinate").empty());
    EXPECT_TRUE(tools->runs("osascript").empty());
    EXPECT_EQ(tools->runs("pmset").size(), pmsetRuns);
}

// The exit status after an orderly end is checked on the real program (tests/e2e).
TEST_F(Lifecycle, StartMakesTheControllerTheDelegateWithTheAccessoryPolicy) {
    runApplication();
    auto application = platform::Application::sharedApplication();
    ASSERT_TRUE(delegate);
    EXPECT_EQ(application->delegate(), delegate);
    EXPECT_EQ(application->activationPolicy(), platform::ActivationPolicy::Accessory);
    EXPECT_EQ(pt::launchCount(), 1);
    EXPECT_EQ(pt::statusItems().size(), 1u);
    EXPECT_EQ(pt::statusItems()[0]->length(), platform::VariableStatusItemLength);
    EXPECT_TRUE(pt::statusItems()[0]->menu());
    delegate.reset();
    app.reset();
}

}  // namespace
}  // namespace zanbaruq
