// Launch at login with its failure alert, and the web page entry.
#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using platform::AppServiceStatus;
using platform::ControlState;
namespace pt = platform::testing;

// Exercises two menu actions that reach outside the program: changing the login registration and
// opening the web page. The login tests set a status on the platform's test double, toggle, and
// then compare the recorded call, the check mark and the alerts. The mark follows the status in
// force after the attempt, not the wish of the person who clicked. The web page test checks that
// the action leaves the menu and icon alone.
class Login : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
};

TEST_F(Login, EnabledUnregistersEveryOtherStatusRegisters) {
    const std::pair<AppServiceStatus, const char*> cases[] = {
        {AppServiceStatus::Enabled, "unregister"},
        {AppServiceStatus::NotRegistered, "register"},
        {AppServiceStatus::RequiresApproval, "register"},
        {AppServiceStatus::NotFound, "register"},
    };
    for (const auto& [status, call] : cases) {
        pt::setLoginStatus(status);
        auto before = pt::loginCalls().size();
        controller->toggleLogin();
        ASSERT_EQ(pt::loginCalls().size(), before + 1);
        EXPECT_EQ(pt::loginCalls().back(), call);
        // A successful register leaves the status Enabled unless a test sets another result, so
        // the mark goes on for all three register cases and off after unregister.
        bool nowEnabled = std::string(call) == "register";
        EXPECT_EQ(probe().loginItem()->state(), nowEnabled ? ControlState::On : ControlState::Off);
    }
    EXPECT_TRUE(pt::shownAlerts().empty());
}

TEST_F(Login, RegistrationAwaitingApprovalShowsNoCheckMark) {
    pt::setStatusAfterRegister(AppServiceStatus::RequiresApproval);
    controller->toggleLogin();
    EXPECT_EQ(probe().loginItem()->state(), ControlState::Off);
    // The status is still RequiresApproval, which is not Enabled, so a second click registers
    // again and does not unregister.
    controller->toggleLogin();
    EXPECT_EQ(pt::loginCalls(), (std::vector<std::string>{"register", "register"}));
}

TEST_F(Login, FailureShowsOneAlertWithTheExactTextsThenTheMarkFollowsTheStatus) {
    for (auto status : {AppServiceStatus::Enabled, AppServiceStatus::NotRegistered}) {
        pt::setLoginStatus(status);
        // Set anew in each round, since it covers only the next change. The text given here must
        // reappear after the colon in the alert.
        pt::failNextLoginChange("Operation not permitted");
        auto before = pt::shownAlerts().size();
        controller->toggleLogin();
        auto alerts = pt::shownAlerts();
        ASSERT_EQ(alerts.size(), before + 1);
        EXPECT_EQ(alerts.back().messageText, "زنبروق");
        EXPECT_EQ(alerts.back().informativeText, "تعذّر تغيير إعداد بدء التشغيل: Operation not permitted");
        // The failed change left the status as it was: Enabled keeps its mark, NotRegistered stays
        // without one.
        EXPECT_EQ(probe().loginItem()->state(),
                  status == AppServiceStatus::Enabled ? ControlState::On : ControlState::Off);
    }
}

// The entry opens the program's page, whether or not a browser comes up, and nothing else but a
// line on stderr when none does.
TEST_F(Login, WebsiteEntryOpensTheProgramsPageAndChangesNothingOnScreen) {
    const std::string address = "https://www.zanbaruq.app/zanbaruq/";
    auto entry = menu()->items().at(8);
    ASSERT_EQ(entry->action(), "openWebsite");

    // Keep-awake is switched on first, so the title and image compared below belong to a running
    // state and not to the one right after launch.
    controller->toggle();
    auto title = probe().toggleItem()->attributedTitle()->string();
    auto image = pt::statusItems().at(0)->button()->image();
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "a browser opens" : "no browser opens");
        pt::setOpenURLSucceeds(opens);
        const auto before = pt::openedURLs().size();
        // Capturing starts just before the action so that only its own output is compared. Each
        // capture must be closed by GetCapturedStderr before the next round starts another.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(entry->performAction());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  opens ? "" : "zanbaruq: cannot open the web page " + address + "\n");
        // The request is recorded even when no browser opens, so both rounds add exactly one.
        ASSERT_EQ(pt::openedURLs().size(), before + 1);
        EXPECT_EQ(pt::openedURLs().back(), address);
        EXPECT_EQ(probe().toggleItem()->attributedTitle()->string(), title);
        EXPECT_EQ(pt::statusItems().at(0)->button()->image(), image);  // no refresh: same image object
        EXPECT_TRUE(pt::shownAlerts().empty());
    }
}

}  // namespace
}  // namespace zanbaruq
