#include <utility>

#include "app/app_delegate.h"
#include "ui/texts.h"

namespace zanbaruq {

namespace {
struct Preset {
    const char* title;
    double seconds;
};
constexpr Preset kPresets[] = {
    {texts::kPresetQuarterHour, 900.0},
    {texts::kPresetHalfHour, 1800.0},
    {texts::kPresetHour, 3600.0},
    {texts::kPresetThreeHours, 10800.0},
};

std::shared_ptr<platform::Menu> rightToLeftMenu() {
    auto menu = platform::Menu::create();
    menu->setUserInterfaceLayoutDirection(platform::LayoutDirection::RightToLeft);
    return menu;
}
}  // namespace

void AppDelegate::buildMenu() {
    using platform::MenuItem;
    auto self = shared_from_this();
    auto menu = rightToLeftMenu();

    auto header = MenuItem::create(texts::kHeader, "", "");
    header->setEnabled(false);
    menu->addItem(header);

    toggleItem = MenuItem::create(texts::kKeepAwake, "toggle", "t");
    toggleItem->setTarget(self);
    toggleItem->setAttributedTitle(titleWithSubtitle(texts::kKeepAwake, texts::kKeepAwakeSubtitle));
    menu->addItem(toggleItem);

    lidItem = MenuItem::create(texts::kLidMode, "toggleLid", "");
    lidItem->setTarget(self);
    lidItem->setAttributedTitle(titleWithSubtitle(texts::kLidMode, texts::kLidModeSubtitle));
    menu->addItem(lidItem);

    menu->addItem(MenuItem::separatorItem());

    durationItem = MenuItem::create(texts::kDuration, "", "");
    auto presets = rightToLeftMenu();
    for (const auto& p : kPresets) {
        auto entry = MenuItem::create(p.title, "startTimed:", "");
        entry->setTarget(self);
        entry->setRepresentedObject(p.seconds);
        presets->addItem(entry);
    }
    durationItem->setSubmenu(presets);
    menu->addItem(durationItem);

    loginItem = MenuItem::create(texts::kLogin, "toggleLogin", "");
    loginItem->setTarget(self);
    menu->addItem(loginItem);
    // The login entry may be approved or removed in the system's settings meanwhile.
    menu->setWillOpenHandler([weakSelf = weak_from_this()] {
        if (auto d = weakSelf.lock()) d->showLoginState();
    });

    hintsItem = MenuItem::create(texts::kHints, "toggleHints", "");
    hintsItem->setTarget(self);
    menu->addItem(hintsItem);

    menu->addItem(MenuItem::separatorItem());

    auto website = MenuItem::create(texts::kWebsite, "openWebsite", "");
    website->setTarget(self);
    menu->addItem(website);

    creditItem = MenuItem::create(texts::kCredit, "", "");
    creditItem->setEnabled(false);
    menu->addItem(creditItem);

    auto quit = MenuItem::create(texts::kQuit, "quitApp", "q");
    quit->setTarget(self);
    // A quit asked for during a wait is put off to its end by the application itself.
    quit->setChoosableDuringWait(true);
    menu->addItem(quit);

    statusItem->setMenu(menu);
}

}  // namespace zanbaruq
