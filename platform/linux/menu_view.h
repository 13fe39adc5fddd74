#pragma once
// Draws a model menu as a GtkMenu and reports the user's choices back to it.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu.h"

namespace platform::gtk {

class MenuView {
public:
    // Told of each entry of the tree once it changed, or with nothing when a menu gained
    // entries: the model has one observer, which the view is, and others draw it too.
    using ChangeListener = std::function<void(const std::shared_ptr<MenuItem>&)>;

    // A root view also answers the menu tree's key equivalents (Ctrl+key) while it is open.
    MenuView(std::shared_ptr<Menu> model, GtkAccelGroup* keys, std::shared_ptr<Menu> keyRoot,
             std::shared_ptr<ChangeListener> listener = std::make_shared<ChangeListener>());
    ~MenuView();
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;

    static std::unique_ptr<MenuView> createRoot(std::shared_ptr<Menu> model);

    GtkMenu* widget() const { return GTK_MENU(menu_); }
    const std::shared_ptr<Menu>& model() const { return model_; }
    bool rightToLeft() const;
    // Greys the entries out while the program waits for a tool or an alert; the quit entry
    // stays usable.
    void setSensitive(bool sensitive);
    // For the whole tree.
    void setChangeListener(ChangeListener listener) { *listener_ = std::move(listener); }

private:
    struct Entry {
        MenuView* owner = nullptr;
        std::shared_ptr<MenuItem> model;
        GtkWidget* widget = nullptr;
        bool check = false;
        std::shared_ptr<Menu> submenuModel;
        std::unique_ptr<MenuView> submenu;
        std::shared_ptr<int> token = std::make_shared<int>(0);  // gone once the entry is
    };

    void modelChanged();
    void clear();
    void addEntry(const std::shared_ptr<MenuItem>& item, int position);
    void createWidget(Entry& entry, int position);
    void sync(Entry& entry);
    void applyDirection();
    bool usable(const MenuItem& item) const;
    void installKeyEquivalents();
    static void onActivate(GtkMenuItem* widget, gpointer data);
    static gboolean onKeyEquivalent(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data);

    std::shared_ptr<Menu> model_;
    GtkWidget* menu_ = nullptr;
    GtkAccelGroup* keys_ = nullptr;  // shared by the whole tree, owned by the root
    bool ownsKeys_ = false;
    std::shared_ptr<Menu> keyRoot_;  // the tree whose key equivalents the keys choose
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<GClosure*> keyClosures_;
    bool sensitive_ = true;
    std::shared_ptr<ChangeListener> listener_;  // shared by the whole tree
};

}  // namespace platform::gtk
