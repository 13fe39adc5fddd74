// One watcher for the menu tree: every change reaches the listener, from entries added
// later and from submenus set later too, and nothing does once the watcher is gone.
#include <gtest/gtest.h>

#include "platform/linux/menu_watch.h"

namespace platform::gtk {
namespace {

struct Heard {
    std::vector<std::string> notices;  // an entry's title, or "(menu)"
    MenuWatch::Listener listener() {
        return [this](const std::shared_ptr<MenuItem>& item) { notices.push_back(item ? item->title() : "(menu)"); };
    }
};

TEST(MenuWatch, EveryChangeInTheTreeIsHeard) {
    auto root = Menu::create();
    auto first = MenuItem::create("first", "", "");
    root->addItem(first);
    Heard heard;
    MenuWatch watch(root, heard.listener());

    auto later = MenuItem::create("later", "", "");
    auto sub = Menu::create();
    auto inner = MenuItem::create("inner", "", "");
    sub->addItem(inner);
    auto swapped = Menu::create();
    auto innerOfSwapped = MenuItem::create("swapped", "", "");
    swapped->addItem(innerOfSwapped);

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> heard;
    };
    const Step steps[] = {
        {"an entry changes", [&] { first->setState(ControlState::On); }, {"first"}},
        {"an entry is added", [&] { root->addItem(later); }, {"(menu)"}},
        {"the added entry changes", [&] { later->setHidden(true); }, {"later"}},
        {"a submenu is set", [&] { later->setSubmenu(sub); }, {"later"}},
        {"an entry of the submenu changes", [&] { inner->setEnabled(false); }, {"inner"}},
        {"the submenu is swapped", [&] { later->setSubmenu(swapped); }, {"later"}},
        {"an entry of the new submenu changes", [&] { innerOfSwapped->setEnabled(false); }, {"swapped"}},
    };
    for (const auto& step : steps) {
        heard.notices.clear();
        step.act();
        EXPECT_EQ(heard.notices, step.heard) << step.what;
    }
}

TEST(MenuWatch, NothingIsHeardOnceItIsGone) {
    auto root = Menu::create();
    auto item = MenuItem::create("item", "", "");
    root->addItem(item);
    Heard heard;
    { MenuWatch watch(root, heard.listener()); }
    item->setState(ControlState::On);
    root->addItem(MenuItem::create("more", "", ""));
    EXPECT_TRUE(heard.notices.empty());
}

}  // namespace
}  // namespace platform::gtk
