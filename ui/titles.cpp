/*
 * Keeps an on/off hints preference in the user defaults and builds right-aligned, right-to-left
 * titles whose second line appears only while that preference is on.
 */
#include "app/app_delegate.h"
#include "platform/user_defaults.h"

namespace zanbaruq {

namespace {
constexpr const char* kShowHintsKey = "showHints";
}

bool AppDelegate::showHints() const {
    auto stored = platform::UserDefaults::standardUserDefaults()->objectForKey(kShowHintsKey);
    // With nothing stored hints are on, so the first toggle writes false.
    if (!stored) return true;
    // Anything that is not a boolean (say, text written by hand) counts as on.
    return platform::boolValue(*stored).value_or(true);
}

void AppDelegate::toggleHints() {
    // Written before updateUI() so that any showHints() call during the refresh sees the new
    // value.
    platform::UserDefaults::standardUserDefaults()->setBool(!showHints(), kShowHintsKey);
    updateUI();
}

platform::AttributedString AppDelegate::titleWithSubtitle(const std::string& title, const std::string& subtitle) const {
    using namespace platform;
    auto paragraph = ParagraphStyle::create();
    paragraph->setAlignment(TextAlignment::Right);
    paragraph->setBaseWritingDirection(WritingDirection::RightToLeft);

    AttributedString result(title, TextAttributes{Font::menuFontOfSize(0), std::nullopt, paragraph});
    if (!showHints()) return result;

    // An empty subtitle still adds the line break.
    result.appendAttributedString(AttributedString(
        "\n" + subtitle,
        TextAttributes{Font::menuFontOfSize(Font::smallSystemFontSize()), Color::SecondaryLabel, paragraph}));
    return result;
}

}  // namespace zanbaruq
