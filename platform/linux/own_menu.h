#pragma once
// Our own GtkMenu of the status item's menu: opened from the XEmbed tray icon, or where a
// host that does not draw the menu (LXQt on a left click) was clicked. It is made when first
// needed, and may be readied while the program is idle so that even its first opening is
// quick.
#include <glib.h>

#include <memory>

#include "platform/linux/menu_view.h"
#include "platform/menu.h"

namespace platform::gtk {

class OwnMenu {
public:
    OwnMenu() = default;
    ~OwnMenu();
    OwnMenu(const OwnMenu&) = delete;
    OwnMenu& operator=(const OwnMenu&) = delete;

    // Another menu (or none): the GtkMenu of the one before goes.
    void setModel(std::shared_ptr<Menu> model);
    void changed(const MenuItem* entry);
    void setSensitive(bool sensitive);

    // Readies the menu (styles, layout, fonts, the submenu arrow) once nothing else waits.
    void prepareWhenIdle();
    void cancelPrepare();

    // The menu, up to date, for the opening being handled now; nothing without a menu.
    MenuView* opening();
    // Opens the menu at a point on the screen, hanging towards the side it reads from.
    void popupAt(int x, int y);

private:
    MenuView* view();
    void prepare();

    std::shared_ptr<Menu> model_;
    std::unique_ptr<MenuView> view_;
    bool sensitive_ = true;
    bool prepared_ = false;
    guint prepareSource_ = 0;
};

}  // namespace platform::gtk
