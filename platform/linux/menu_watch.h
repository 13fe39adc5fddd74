#pragma once
// Watches a menu tree for changes. A model object has one observer, and the tree is drawn
// by two (our own GtkMenu and the export for a host), either of which may not exist yet.
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/menu.h"

namespace platform::gtk {

class MenuWatch {
public:
    // Told of each entry that changed, or with nothing when some menu of the tree changed
    // (it gained entries, or its direction).
    using Listener = std::function<void(const std::shared_ptr<MenuItem>&)>;

    MenuWatch(std::shared_ptr<Menu> root, Listener listener);
    ~MenuWatch();
    MenuWatch(const MenuWatch&) = delete;
    MenuWatch& operator=(const MenuWatch&) = delete;

    const std::shared_ptr<Menu>& root() const { return root_; }

private:
    void watchMenu(const std::shared_ptr<Menu>& menu);
    void watchItem(const std::shared_ptr<MenuItem>& item);

    std::shared_ptr<Menu> root_;
    Listener listener_;
    // Everything ever watched, held until the end: a submenu swapped out stays here, so no
    // new object takes its address while it is counted as watched.
    std::vector<std::shared_ptr<Menu>> menus_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    std::set<const Observable*> watched_;
};

}  // namespace platform::gtk
