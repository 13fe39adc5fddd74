#include "platform/linux/menu_watch.h"

namespace platform::gtk {

MenuWatch::MenuWatch(std::shared_ptr<Menu> root, Listener listener)
    : root_(std::move(root)), listener_(std::move(listener)) {
    if (root_) watchMenu(root_);
}

MenuWatch::~MenuWatch() {
    for (const auto& menu : menus_) menu->setObserver(nullptr);
    for (const auto& item : items_) item->setObserver(nullptr);
}

void MenuWatch::watchMenu(const std::shared_ptr<Menu>& menu) {
    if (!watched_.insert(menu.get()).second) return;
    menus_.push_back(menu);
    Menu* raw = menu.get();
    menu->setObserver([this, raw] {
        // Entries are added at the end; the new ones need watching too.
        for (const auto& item : raw->items()) watchItem(item);
        listener_(nullptr);
    });
    for (const auto& item : menu->items()) watchItem(item);
}

void MenuWatch::watchItem(const std::shared_ptr<MenuItem>& item) {
    if (!watched_.insert(item.get()).second) return;
    items_.push_back(item);
    MenuItem* raw = item.get();
    item->setObserver([this, raw] {
        // A submenu set just now is watched from now on.
        if (raw->submenu()) watchMenu(raw->submenu());
        listener_(raw->shared_from_this());
    });
    if (item->submenu()) watchMenu(item->submenu());
}

}  // namespace platform::gtk
