// Two-line titles and the hints preference.
#include "support/controller_fixture.h"
#include "ui/texts.h"

namespace zanbaruq {
namespace {

using namespace platform;
namespace pt = platform::testing;

class Hints : public ControllerTest {};

void expectRightToLeft(const TextRun& run) {
    ASSERT_TRUE(run.attributes.paragraphStyle);
    EXPECT_EQ(run.attributes.paragraphStyle->alignment(), TextAlignment::Right);
    EXPECT_EQ(run.attributes.paragraphStyle->baseWritingDirection(), WritingDirection::RightToLeft);
}

TEST_F(Hints, TwoLineTitleRunsAndAttributes) {
    launch();
    auto title = probe().titleWithSubtitle("Title", "Sub");
    ASSERT_EQ(title.runs().size(), 2u);
    const auto& first = title.runs()[0];
    const auto& second = title.runs()[1];
    EXPECT_EQ(first.text, "Title");
    EXPECT_EQ(first.attributes.font, Font::menuFontOfSize(0));
    EXPECT_FALSE(first.attributes.foregroundColor);
    expectRightToLeft(first);
    EXPECT_EQ(second.text, "\nSub");
    EXPECT_EQ(second.attributes.font, Font::menuFontOfSize(Font::smallSystemFontSize()));
    EXPECT_EQ(second.attributes.foregroundColor, Color::SecondaryLabel);
    expectRightToLeft(second);
    // One paragraph style per title, shared by its runs, never reused by the next title.
    EXPECT_EQ(first.attributes.paragraphStyle, second.attributes.paragraphStyle);
    EXPECT_NE(probe().titleWithSubtitle("a", "b").runs()[0].attributes.paragraphStyle, first.attributes.paragraphStyle);

    auto empty = probe().titleWithSubtitle("Title", "");
    ASSERT_EQ(empty.runs().size(), 2u);
    EXPECT_EQ(empty.runs()[1].text, "\n");
}

TEST_F(Hints, StoredValueDecidesHints) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        bool hints;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, true},
        {"true", DefaultsValue(true), true},
        {"false", DefaultsValue(false), false},
        {"text", DefaultsValue(std::string("false")), true},
        {"number 0", DefaultsValue(std::int64_t(0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pt::reset();
        pt::setToolDirectory(tools->path());
        pt::setResourceDirectory(ZB_RESOURCE_DIR);
        if (c.stored) pt::setDefault("showHints", *c.stored);
        launch();
        EXPECT_EQ(probe().showHints(), c.hints);
        EXPECT_EQ(probe().hintsItem()->state(), c.hints ? ControlState::On : ControlState::Off);
        EXPECT_EQ(probe().creditItem()->isHidden(), !c.hints);
        for (const auto& item : {probe().toggleItem(), probe().lidItem()}) {
            const auto& title = item->attributedTitle();
            ASSERT_TRUE(title);
            EXPECT_EQ(title->runs().size(), c.hints ? 2u : 1u);
            EXPECT_EQ(title->string().find('\n') != std::string::npos, c.hints);
        }
        // Nothing is written at launch.
        EXPECT_EQ(pt::storedDefault("showHints").has_value(), c.stored.has_value());
    }
}

TEST_F(Hints, ToggleStoresTheNegationAsABoolean) {
    pt::setDefault("showHints", std::string("yes please"));
    launch();
    controller->toggleHints();
    EXPECT_EQ(pt::storedDefault("showHints"), DefaultsValue(false));
    EXPECT_EQ(probe().toggleItem()->attributedTitle()->string(), texts::kKeepAwake);
    EXPECT_EQ(probe().lidItem()->attributedTitle()->string(), texts::kLidMode);
    EXPECT_TRUE(probe().creditItem()->isHidden());
    EXPECT_EQ(probe().hintsItem()->state(), ControlState::Off);

    controller->toggleHints();
    EXPECT_EQ(pt::storedDefault("showHints"), DefaultsValue(true));
    EXPECT_EQ(probe().toggleItem()->attributedTitle()->string(),
              std::string(texts::kKeepAwake) + "\n" + texts::kKeepAwakeSubtitle);
    EXPECT_FALSE(probe().creditItem()->isHidden());
}

TEST_F(Hints, ValueChangedInTheStoreIsPickedUpAtTheNextRefresh) {
    launch();
    pt::setDefault("showHints", false);
    probe().updateUI();
    EXPECT_TRUE(probe().creditItem()->isHidden());
    EXPECT_EQ(probe().lidItem()->attributedTitle()->runs().size(), 1u);
}

}  // namespace
}  // namespace zanbaruq
