// The display refresh: icon or glyph, countdown text, check marks and flags.
#include <filesystem>

#include "support/controller_fixture.h"
#include "ui/countdown.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using namespace platform;
namespace pt = platform::testing;

std::string countdown(const char* mmss) {
    std::string s = texts::kCountdownFormat;
    return s.substr(0, s.find('%')) + mmss;
}

TEST(Countdown, RemainingSecondsAsMinutesAndSeconds) {
    const std::pair<double, const char*> cases[] = {
        {899.9, "14:59"}, {10799.5, "179:59"}, {600, "10:00"}, {61, "1:01"},
        {59.99, "0:59"},  {0.4, "0:00"},       {-2, "0:00"},   {0, "0:00"},
    };
    for (const auto& [remaining, shown] : cases) EXPECT_EQ(countdownTitle(remaining), countdown(shown)) << remaining;
}

class Refresh : public ControllerTest {
protected:
    std::shared_ptr<StatusBarButton> button() const { return pt::statusItems().at(0)->button(); }
    std::string iconName() const {
        return std::filesystem::path(button()->image()->path()).filename().string();
    }
};

TEST_F(Refresh, IconFollowsKeepAwakeOrLidModeAndGlyphFollowsKeepAwakeAlone) {
    struct Case {
        const char* name;
        bool keepAwake;
        bool lid;
        const char* icon;
        const char* glyph;
    };
    const Case cases[] = {
        {"both off", false, false, "menubar_empty.png", texts::kGlyphOff},
        {"keep-awake on", true, false, "menubar.png", texts::kGlyphOn},
        {"lid mode on, keep-awake off", false, true, "menubar.png", texts::kGlyphOff},
    };
    for (bool withResources : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withResources ? "" : ", no resources"));
            pt::reset();
            pt::setToolDirectory(tools->path());
            pt::setResourceDirectory(withResources ? ZB_RESOURCE_DIR : tools->path());
            launch();
            if (c.lid) {
                controller->toggleLid();  // turns keep-awake on too
                controller->toggle();
            }
            if (c.keepAwake) controller->toggle();
            ASSERT_EQ(probe().active(), c.keepAwake);
            ASSERT_EQ(probe().lidSleepDisabled(), c.lid);
            if (withResources) {
                EXPECT_EQ(iconName(), c.icon);
                EXPECT_FALSE(button()->image()->isTemplate());
                EXPECT_EQ(button()->alphaValue(), 1.0);
                EXPECT_EQ(button()->title(), "");
            } else {
                EXPECT_EQ(button()->image(), nullptr);
                EXPECT_EQ(button()->title(), c.glyph);
            }
            EXPECT_EQ(probe().toggleItem()->state(), c.keepAwake ? ControlState::On : ControlState::Off);
            EXPECT_EQ(probe().lidItem()->state(), c.lid ? ControlState::On : ControlState::Off);
            EXPECT_EQ(probe().toggleItem()->attributedTitle()->runs()[0].text, texts::kKeepAwake);
            probe().stopCaffeinate();
        }
    }
}

TEST_F(Refresh, ImageIsBarThicknessLessThreeSquare) {
    for (double thickness : {22.0, 24.0, 30.0}) {
        pt::setStatusBarThickness(thickness);
        launch();
        EXPECT_EQ(button()->image()->size(), (Size{thickness - 3, thickness - 3}));
        pt::reset();
        pt::setToolDirectory(tools->path());
        pt::setResourceDirectory(ZB_RESOURCE_DIR);
    }
}

TEST_F(Refresh, UnreadableImageFallsBackToTheGlyph) {
    tools->writeFile("menubar_empty.png", "not a picture");
    pt::setResourceDirectory(tools->path());
    launch();
    EXPECT_EQ(button()->image(), nullptr);
    EXPECT_EQ(button()->title(), texts::kGlyphOff);
}

TEST_F(Refresh, WithoutAButtonTheRestStillRefreshes) {
    pt::setStatusItemsHaveButton(false);
    launch();
    controller->toggle();
    EXPECT_EQ(probe().statusItem()->button(), nullptr);
    EXPECT_EQ(probe().toggleItem()->state(), ControlState::On);
}

TEST_F(Refresh, LoginCheckMarkOnlyForEnabled) {
    launch();
    for (auto status : {AppServiceStatus::NotRegistered, AppServiceStatus::Enabled, AppServiceStatus::RequiresApproval,
                        AppServiceStatus::NotFound}) {
        pt::setLoginStatus(status);
        probe().updateUI();
        EXPECT_EQ(probe().loginItem()->state(),
                  status == AppServiceStatus::Enabled ? ControlState::On : ControlState::Off);
    }
}

// Approved or removed in the system's settings while the program runs: shown as the menu
// opens, with nothing else refreshed.
TEST_F(Refresh, LoginCheckMarkIsReadAgainAsTheMenuOpens) {
    launch();
    for (auto status : {AppServiceStatus::Enabled, AppServiceStatus::RequiresApproval}) {
        pt::setLoginStatus(status);
        menu()->willOpen();
        EXPECT_EQ(probe().loginItem()->state(),
                  status == AppServiceStatus::Enabled ? ControlState::On : ControlState::Off);
    }
}

TEST_F(Refresh, DurationEntryIsEnabledAndRepeatedRefreshChangesNothing) {
    launch();
    probe().durationItem()->setEnabled(false);
    probe().updateUI();
    EXPECT_TRUE(probe().durationItem()->isEnabled());
    auto before = probe().toggleItem()->attributedTitle()->string();
    auto icon = iconName();
    probe().updateUI();
    EXPECT_EQ(probe().toggleItem()->attributedTitle()->string(), before);
    EXPECT_EQ(iconName(), icon);
}

}  // namespace
}  // namespace zanbaruq
