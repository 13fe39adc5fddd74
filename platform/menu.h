#pragma once
// Menus and their entries as plain state; a backend draws them and reports choices back.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/attributed_string.h"
#include "platform/observable.h"
#include "platform/responder.h"

namespace platform {

class Menu;

enum class LayoutDirection { LeftToRight = 0, RightToLeft = 1 };
enum class ControlState { Off = 0, On = 1 };

class MenuItem : public Observable, public std::enable_shared_from_this<MenuItem> {
public:
    static std::shared_ptr<MenuItem> create(std::string title, std::string action, std::string keyEquivalent);
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return title_; }
    const std::optional<AttributedString>& attributedTitle() const { return attributedTitle_; }
    void setAttributedTitle(AttributedString title);

    const std::string& action() const { return action_; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    std::shared_ptr<Responder> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<Responder>& target);  // held weakly, as the kits do

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    ControlState state() const { return state_; }
    void setState(ControlState state);
    // True once a state has been set, even Off: such an entry keeps a place for a check mark.
    bool showsState() const { return showsState_; }
    // Stays choosable while the program waits (wait_state.h), when every other entry is
    // greyed: what it does must itself be safe in the middle of a wait, as a quit is.
    bool isChoosableDuringWait() const { return choosableDuringWait_; }
    void setChoosableDuringWait(bool choosable);

    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu);
    const std::any& representedObject() const { return representedObject_; }
    void setRepresentedObject(std::any object) { representedObject_ = std::move(object); }

    bool isSeparatorItem() const { return separator_; }

    // What a user's choice does: sends the action to the target with this entry as sender.
    // Disabled, hidden or action-less entries do nothing. Returns whether anything was sent.
    bool performAction();

private:
    std::string title_;
    std::optional<AttributedString> attributedTitle_;
    std::string action_;
    std::string keyEquivalent_;
    std::weak_ptr<Responder> target_;
    bool enabled_ = true;
    bool hidden_ = false;
    ControlState state_ = ControlState::Off;
    bool showsState_ = false;
    bool choosableDuringWait_ = false;
    std::shared_ptr<Menu> submenu_;
    std::any representedObject_;
    bool separator_ = false;
};

class Menu : public Observable {
public:
    static std::shared_ptr<Menu> create() { return std::make_shared<Menu>(); }

    LayoutDirection userInterfaceLayoutDirection() const { return direction_; }
    void setUserInterfaceLayoutDirection(LayoutDirection d);
    void addItem(std::shared_ptr<MenuItem> item);
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

    // The open menu's key handling: the visible, enabled entry whose one-letter
    // key equivalent matches (with the command modifier) is chosen; submenus are searched too.
    // The visible, enabled entry a key equivalent chooses, in this menu or an enabled submenu.
    std::shared_ptr<MenuItem> itemForKeyEquivalent(std::string_view key) const;
    bool performKeyEquivalent(std::string_view key);

    // Told by a backend that can tell (macOS) just before the menu opens: what the system
    // may have changed behind the program's back can be read again.
    void setWillOpenHandler(std::function<void()> handler) { willOpen_ = std::move(handler); }
    void willOpen() {
        if (willOpen_) willOpen_();
    }

private:
    std::function<void()> willOpen_;
    LayoutDirection direction_ = LayoutDirection::LeftToRight;
    std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace platform
