#pragma once
// Draws a model menu as a GtkMenu and reports the user's choices back to it.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/menu.h"

namespace platform::gtk {

// The view does not watch the model itself: its owner tells it of changes (see MenuWatch).
class MenuView {
public:
    // A root view also answers the menu tree's key equivalents (Ctrl+key) while it is open.
    MenuView(std::shared_ptr<Menu> model, GtkAccelGroup* keys, std::shared_ptr<Menu> keyRoot);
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
    // The model changed: one entry of the tree, or (nothing) the entries of some menu in it.
    // Told to the root view; while the menu is closed, entries wait for bringUpToDate().
    void changed(const MenuItem* item);
    // Before each popup.
    void bringUpToDate();
    // Before an opening from the tray icon, once the entries are up to date: the icon places
    // the menu by the menu's allocation, which a closed menu keeps from its last showing (or
    // from the preparation). Allocated as the menu is now, an opening after a change of size
    // hangs from the icon and stays on the screen. (An opening at a point needs none of it.)
    void fitPopup();
    // Does now, while nothing waits for it, what the first opening would otherwise do:
    // styles, layout, the text's fonts and glyphs, the submenu arrow.
    void prepare();

private:
    struct Entry {
        MenuView* owner = nullptr;
        std::shared_ptr<MenuItem> model;
        GtkWidget* widget = nullptr;
        bool check = false;
        guint accelKey = 0;
        GdkModifierType accelMods = GdkModifierType(0);
        std::shared_ptr<Menu> submenuModel;
        std::unique_ptr<MenuView> submenu;
        std::shared_ptr<int> token = std::make_shared<int>(0);  // gone once the entry is
    };

    void modelChanged();
    bool syncItem(const MenuItem* item);
    void clear();
    void addEntry(const std::shared_ptr<MenuItem>& item, int position);
    void createWidget(Entry& entry, int position);
    void sync(Entry& entry);
    void applyDirection();
    bool usable(const MenuItem& item) const;
    void installKeyEquivalents();
    // The popup sized and allocated for the menu as it is now, while the menu counts as shown.
    GtkRequisition allocatePopup();
    void drawEntries(const GtkRequisition& size);
    bool rehearse(GtkWidget* popup, const GtkRequisition& size);
    void endRehearsal(bool hide);
    static gboolean onRehearsalMapped(GtkWidget*, GdkEvent*, gpointer data);
    static void warmDrawings();
    static void drawArrow(GtkWidget* item, cairo_t* cr);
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
    bool stale_ = false;    // changes wait for the menu to open
    gulong rehearsal_ = 0;  // while its window is shown off-screen after the preparation
};

}  // namespace platform::gtk
