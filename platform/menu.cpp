#include "platform/menu.h"

namespace platform {

std::shared_ptr<MenuItem> MenuItem::create(std::string title, std::string action, std::string keyEquivalent) {
    auto item = std::make_shared<MenuItem>();
    item->title_ = std::move(title);
    item->action_ = std::move(action);
    item->keyEquivalent_ = std::move(keyEquivalent);
    return item;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

void MenuItem::setAttributedTitle(AttributedString title) {
    attributedTitle_ = std::move(title);
    changed();
}

void MenuItem::setTarget(const std::shared_ptr<Responder>& target) {
    target_ = target;
}

void MenuItem::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    changed();
}

void MenuItem::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    changed();
}

void MenuItem::setState(ControlState state) {
    if (state_ == state && showsState_) return;
    state_ = state;
    showsState_ = true;
    changed();
}

void MenuItem::setChoosableDuringWait(bool choosable) {
    if (choosableDuringWait_ == choosable) return;
    choosableDuringWait_ = choosable;
    changed();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    submenu_ = std::move(submenu);
    changed();
}

bool MenuItem::performAction() {
    if (!enabled_ || hidden_ || separator_ || action_.empty()) return false;
    auto target = target_.lock();
    if (!target || !target->respondsToSelector(action_)) return false;
    // Keep this entry alive for the whole action, whoever else lets go of it.
    auto self = shared_from_this();
    target->performSelector(action_, self);
    return true;
}

void Menu::setUserInterfaceLayoutDirection(LayoutDirection d) {
    direction_ = d;
    changed();
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    items_.push_back(std::move(item));
    changed();
}

std::shared_ptr<MenuItem> Menu::itemForKeyEquivalent(std::string_view key) const {
    if (key.empty()) return nullptr;
    for (const auto& item : items_) {
        if (item->isHidden()) continue;
        if (item->keyEquivalent() == key && item->isEnabled()) return item;
        if (item->submenu() && item->isEnabled()) {
            if (auto found = item->submenu()->itemForKeyEquivalent(key)) return found;
        }
    }
    return nullptr;
}

bool Menu::performKeyEquivalent(std::string_view key) {
    const auto item = itemForKeyEquivalent(key);
    return item && item->performAction();
}

}  // namespace platform
