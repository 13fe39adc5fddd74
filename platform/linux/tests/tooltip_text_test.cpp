// The tooltip beyond the entries' state: the time left to the minute, the wait for the password.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/linux/tooltip_text.h"

namespace platform::gtk {
namespace {

// The right-to-left mark, invisible in print. The tests expect it at the head of each line added
// below the state, and not before the state itself.
const std::string kRlm = "\u200F";

TEST(ToolTip, TimeLeftToTheMinuteRoundedUp) {
    struct Case {
        double seconds;
        std::string words;
    };
    // Seconds are divided by 60 and rounded up, so 60.5 gives 2 and 601 gives 11. The Arabic noun
    // changes with the number: one and two have forms without a digit, 3 to 10 take the plural, 11
    // and up the singular. Past a hundred the last two digits decide, so 103 takes the plural and
    // 102 does not. The count stops at 100000, which also covers infinity; zero, negative and NaN
    // give no text.
    const Case cases[] = {
        {0.2, "ينتهي «اسهر» خلال دقيقة"},  // never 0 while time is left
        {60, "ينتهي «اسهر» خلال دقيقة"},
        {60.5, "ينتهي «اسهر» خلال دقيقتين"},
        {120, "ينتهي «اسهر» خلال دقيقتين"},
        {121, "ينتهي «اسهر» خلال 3 دقائق"},
        {600, "ينتهي «اسهر» خلال 10 دقائق"},
        {601, "ينتهي «اسهر» خلال 11 دقيقة"},
        {15 * 60, "ينتهي «اسهر» خلال 15 دقيقة"},
        {100 * 60, "ينتهي «اسهر» خلال 100 دقيقة"},
        {102 * 60, "ينتهي «اسهر» خلال 102 دقيقة"},
        {103 * 60, "ينتهي «اسهر» خلال 103 دقائق"},
        {24 * 3600, "ينتهي «اسهر» خلال 1440 دقيقة"},
        {1e300, "ينتهي «اسهر» خلال 100000 دقيقة"},
        {0, ""},
        {-5, ""},
        {std::nan(""), ""},
        {std::numeric_limits<double>::infinity(), "ينتهي «اسهر» خلال 100000 دقيقة"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeLeftText(c.seconds), c.words) << c.seconds;
}

TEST(ToolTip, LinesBelowTheState) {
    auto menu = Menu::create();
    auto keepAwake = MenuItem::create("اسهر", "toggle", "");
    keepAwake->setAttributedTitle(AttributedString("اسهر", TextAttributes{}));
    keepAwake->setState(ControlState::On);
    menu->addItem(keepAwake);
    const std::string state = "☑ اسهر";
    EXPECT_EQ(fullToolTip(*menu, std::nullopt, std::nullopt, false), state);
    // 14 * 60 + 5 is 845 seconds, a little over 14 minutes, so the line says 15.
    EXPECT_EQ(fullToolTip(*menu, 14 * 60 + 5, std::nullopt, false), state + "\n" + kRlm + "ينتهي «اسهر» خلال 15 دقيقة");
    EXPECT_EQ(fullToolTip(*menu, -1, std::nullopt, false), state) << "a deadline passed says nothing";
    // With both lines present the time left comes first and the wait for the password last.
    EXPECT_EQ(fullToolTip(*menu, 30, std::nullopt, true), state + "\n" + kRlm + "ينتهي «اسهر» خلال دقيقة\n" + kRlm +
                                                "أنتظر كلمة مرور المسؤول، والقائمة معطّلة حتى ذلك الحين");
    EXPECT_EQ(fullToolTip(*menu, std::nullopt, Condition::MediaPlaying, false),
              state + "\n" + kRlm + "يبقى «اسهر» ما دام مشغّل وسائط يعرض");
    // An empty menu has no state line, so the text starts with the mark and not with a line break.
    EXPECT_EQ(fullToolTip(*Menu::create(), std::nullopt, std::nullopt, true),
              kRlm + "أنتظر كلمة مرور المسؤول، والقائمة معطّلة حتى ذلك الحين");
}

}  // namespace
}  // namespace platform::gtk
