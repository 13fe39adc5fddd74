#include "platform/linux/own_menu.h"

#include <gtk/gtk.h>

#include <utility>

namespace platform::gtk {

OwnMenu::~OwnMenu() {
    cancelPrepare();
}

void OwnMenu::setModel(std::shared_ptr<Menu> model) {
    view_.reset();
    prepared_ = false;
    model_ = std::move(model);
}

void OwnMenu::changed(const MenuItem* entry) {
    if (view_) view_->changed(entry);
}

void OwnMenu::setSensitive(bool sensitive) {
    sensitive_ = sensitive;
    if (view_) view_->setSensitive(sensitive);
}

MenuView* OwnMenu::view() {
    if (!view_ && model_) {
        view_ = MenuView::createRoot(model_);
        view_->setSensitive(sensitive_);
    }
    return view_.get();
}

void OwnMenu::prepareWhenIdle() {
    if (prepared_ || prepareSource_) return;
    prepareSource_ = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) {
            auto* self = static_cast<OwnMenu*>(data);
            self->prepareSource_ = 0;
            self->prepare();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void OwnMenu::cancelPrepare() {
    if (prepareSource_) g_source_remove(prepareSource_);
    prepareSource_ = 0;
}

void OwnMenu::prepare() {
    if (prepared_) return;
    if (MenuView* menu = view()) {
        menu->prepare();
        prepared_ = true;
    }
}

MenuView* OwnMenu::opening() {
    MenuView* menu = view();
    if (!menu) return nullptr;
    cancelPrepare();
    prepared_ = true;  // the opening does it now
    menu->bringUpToDate();
    menu->fitPopup();
    return menu;
}

void OwnMenu::popupAt(int x, int y) {
    MenuView* menu = view();
    if (!menu) return;
    menu->bringUpToDate();
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return;
    const GdkRectangle point{x, y, 1, 1};
    // The menu hangs from the point towards the side it reads from: GTK mirrors these
    // anchors itself for a right-to-left menu, and flips it where the screen ends.
    gtk_menu_popup_at_rect(menu->widget(), root, &point, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace platform::gtk
