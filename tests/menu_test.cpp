// The menu as built at launch: order, titles, actions, targets, keys, flags, direction.
#include <any>

#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using platform::LayoutDirection;
namespace pt = platform::testing;

// Checks the menu that the launch builds, first as data and then by choosing its entries. The
// tables fix the order, texts, actions, targets and keys, so a moved or added entry has to be
// changed here as well as in the positions used by other tests. The remaining tests perform
// entries directly or through their keys, and look for the effect on the controller, the timers or
// the recorded tool runs.
class Menu : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
};

// One row of the expected main menu. A row with a null title is compared only as a separator, and
// its other values are ignored. The targeted flag means that the entry's target must be the
// controller itself.
struct Expected {
    const char* title;  // nullptr: a separator
    const char* action;
    bool targeted;
    const char* key;
    bool enabled;
};

TEST_F(Menu, MainMenuEntriesInOrder) {
    const Expected expected[] = {
        {texts::kHeader, "", false, "", false},
        {texts::kKeepAwake, "toggle", true, "t", true},
        {texts::kLidMode, "toggleLid", true, "", true},
        {nullptr, "", false, "", false},
        {texts::kDuration, "", false, "", true},
        {texts::kLogin, "toggleLogin", true, "", true},
        {texts::kHints, "toggleHints", true, "", true},
        {nullptr, "", false, "", false},
        {texts::kWebsite, "openWebsite", true, "", true},
        {texts::kCredit, "", false, "", false},
        {texts::kQuit, "quitApp", true, "q", true},
    };
    auto m = menu();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->userInterfaceLayoutDirection(), LayoutDirection::RightToLeft);
    // Must stop the test on a mismatch, because the loop indexes the menu by the table's length.
    ASSERT_EQ(m->items().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& item = m->items()[i];
        const auto& e = expected[i];
        EXPECT_EQ(item->isSeparatorItem(), e.title == nullptr);
        if (!e.title) continue;
        EXPECT_EQ(item->title(), e.title);
        EXPECT_EQ(item->action(), e.action);
        EXPECT_EQ(item->target().get(), e.targeted ? controller.get() : nullptr);
        EXPECT_EQ(item->keyEquivalent(), e.key);
        EXPECT_EQ(item->isEnabled(), e.enabled);
        // Only the duration entry, at index 4, opens a submenu. It is enabled without an action or
        // target, unlike the header and credit, which are disabled.
        EXPECT_EQ(item->submenu() != nullptr, i == 4);
    }
    // The six fields hold exactly their entries.
    EXPECT_EQ(probe().toggleItem(), m->items()[1]);
    EXPECT_EQ(probe().lidItem(), m->items()[2]);
    EXPECT_EQ(probe().durationItem(), m->items()[4]);
    EXPECT_EQ(probe().loginItem(), m->items()[5]);
    EXPECT_EQ(probe().hintsItem(), m->items()[6]);
    EXPECT_EQ(probe().creditItem(), m->items()[9]);
}

// Quit alone stays choosable while the program waits for a tool: the application puts the quit
// off to the end of the wait, while any other choice would start a second action inside it.
TEST_F(Menu, OnlyQuitStaysChoosableDuringAWait) {
    auto m = menu();
    ASSERT_TRUE(m);
    std::vector<std::string> choosable;
    for (const auto& item : m->items()) {
        // Collecting the actions instead of counting entries makes a failure name the entry that
        // is wrongly choosable.
        if (item->isChoosableDuringWait()) choosable.push_back(item->action());
        if (!item->submenu()) continue;
        // Presets are checked too, since starting a countdown inside a wait would also be a second
        // action.
        for (const auto& entry : item->submenu()->items()) EXPECT_FALSE(entry->isChoosableDuringWait());
    }
    EXPECT_EQ(choosable, std::vector<std::string>{"quitApp"});
}

TEST_F(Menu, PresetsSubmenuCarriesTheirSeconds) {
    auto sub = probe().durationItem()->submenu();
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->userInterfaceLayoutDirection(), LayoutDirection::RightToLeft);
    const std::pair<const char*, double> expected[] = {
        {texts::kPresetQuarterHour, 900.0},
        {texts::kPresetHalfHour, 1800.0},
        {texts::kPresetHour, 3600.0},
        {texts::kPresetThreeHours, 10800.0},
    };
    ASSERT_EQ(sub->items().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& item = sub->items()[i];
        EXPECT_EQ(item->title(), expected[i].first);
        EXPECT_EQ(item->action(), "startTimed:");
        EXPECT_EQ(item->target().get(), controller.get());
        EXPECT_EQ(item->keyEquivalent(), "");
        EXPECT_TRUE(item->isEnabled());
        // The pointer form of any_cast gives null unless the stored type is exactly double, so a
        // preset stored as the integer 900 would fail here and not be converted.
        const double* seconds = std::any_cast<double>(&item->representedObject());
        ASSERT_NE(seconds, nullptr);
        EXPECT_EQ(*seconds, expected[i].second);
    }
}

TEST_F(Menu, DisabledAndActionlessEntriesDoNothing) {
    auto m = menu();
    EXPECT_FALSE(m->items()[0]->performAction());  // header
    EXPECT_FALSE(m->items()[9]->performAction());  // credit
    // This entry is enabled, but it has no action to send, so performing it reports false just
    // like the disabled ones.
    EXPECT_FALSE(probe().durationItem()->performAction());
    EXPECT_FALSE(probe().active());
    EXPECT_TRUE(tools->runs("caffeinate").empty());
}

TEST_F(Menu, KeyEquivalentsChooseKeepAwakeAndQuit) {
    auto m = menu();
    EXPECT_TRUE(m->performKeyEquivalent("t"));
    EXPECT_TRUE(probe().active());
    // The same key toggles: the first press starts keep-awake, the second ends it.
    EXPECT_TRUE(m->performKeyEquivalent("t"));
    EXPECT_FALSE(probe().active());
    // A key that belongs to no entry is reported as not handled.
    EXPECT_FALSE(m->performKeyEquivalent("x"));
    EXPECT_TRUE(m->performKeyEquivalent("q"));
    EXPECT_TRUE(pt::terminateRequested());
}

// The controller's fields cover six entries, and these two are not among them. They are reached by
// position, 8 and 10, to show that they work through the menu alone.
TEST_F(Menu, WebsiteAndQuitWorkThoughNoFieldHoldsThem) {
    auto m = menu();
    EXPECT_TRUE(m->items()[8]->performAction());
    EXPECT_EQ(pt::openedURLs().size(), 1u);
    EXPECT_TRUE(m->items()[10]->performAction());
    EXPECT_TRUE(pt::terminateRequested());
}

TEST_F(Menu, ChoosingAPresetSendsStartTimedWithThatEntry) {
    EXPECT_TRUE(presetItem(2)->performAction());
    ASSERT_TRUE(probe().deadline());
    // Index 2 is the one-hour preset. The deadline is measured against the test clock, so 3600
    // seconds can be expected without allowing for elapsed real time.
    EXPECT_DOUBLE_EQ(platform::timeIntervalSince(*probe().deadline(), pt::now()), 3600.0);
}

TEST_F(Menu, StartTimedIgnoresEntriesWithoutANumber) {
    // An empty value, a string and an int: none holds a double, so even the int 900, equal in
    // value to the first preset, must start nothing.
    for (std::any object : {std::any(), std::any(std::string("900")), std::any(900)}) {
        auto entry = platform::MenuItem::create("x", "startTimed:", "");
        // The target makes the action reach the controller; without it the entry would do nothing
        // for a different reason and the checks would prove little.
        entry->setTarget(controller);
        entry->setRepresentedObject(object);
        entry->performAction();
        EXPECT_FALSE(probe().active());
        EXPECT_FALSE(probe().deadline());
        EXPECT_TRUE(pt::scheduledTimers().empty());
    }
    // A call with no entry at all must also be ignored, without reading through the null pointer.
    controller->startTimed(nullptr);
    EXPECT_FALSE(probe().active());
}

}  // namespace
}  // namespace zanbaruq
