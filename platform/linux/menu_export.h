#pragma once
// The menu model exported over D-Bus (com.canonical.dbusmenu, through libdbusmenu-glib's
// server), for a StatusNotifierItem host that draws the menu itself.
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/exported_text.h"
#include "platform/menu.h"

namespace platform::gtk {

class MenuExport {
public:
    explicit MenuExport(const std::string& objectPath);
    ~MenuExport();
    MenuExport(const MenuExport&) = delete;
    MenuExport& operator=(const MenuExport&) = delete;

    const std::string& objectPath() const { return path_; }

    // Exports `menu` afresh (nothing for an empty pointer).
    void show(const std::shared_ptr<Menu>& menu);
    // One entry changed; an empty pointer means that some menu gained entries.
    void itemChanged(const std::shared_ptr<MenuItem>& item);
    // While the program waits, every entry but quit is exported disabled.
    void setSensitive(bool sensitive);

    // The exported tree as the server hands it out.
    DbusmenuMenuitem* root() const { return root_; }

private:
    // What was last written to an entry: the refresh rewrites every entry each second, and
    // an entry as it was needs no writing.
    struct Applied {
        bool visible = false;
        ExportedLabel words;
        bool usable = false;
        int state = -1;  // no check mark
        std::vector<std::string> keys;
        const Menu* submenu = nullptr;
        bool operator==(const Applied&) const = default;
    };

    struct Node {
        MenuExport* owner = nullptr;
        std::shared_ptr<MenuItem> model;
        bool rightToLeft = false;
        DbusmenuMenuitem* parent = nullptr;
        DbusmenuMenuitem* item = nullptr;
        DbusmenuMenuitem* hint = nullptr;  // the second line, as an entry of its own
        std::shared_ptr<Menu> submenu;
        std::optional<Applied> applied;
        // The host may show another check mark than ours: the state goes out even if unchanged.
        bool stateInDoubt = false;
    };

    void rebuild();
    void publishIds();
    void forgetNodes();
    void releaseRoot();
    // Changes wait while a host that says when its menu closes has it closed.
    bool holdingBack() const { return hostTellsClosing_ && open_.empty(); }
    void watchHost(DbusmenuMenuitem* item);
    void hostShows(int id);
    void hostCloses(int id);
    static gboolean onAboutToShow(DbusmenuMenuitem* item, gpointer data);
    static gboolean onEvent(DbusmenuMenuitem* item, gchar* name, GVariant* value, guint timestamp, gpointer data);
    void addMenu(const std::shared_ptr<Menu>& menu, DbusmenuMenuitem* parent);
    void apply(Node& node);
    void applyAll();
    bool usable(const MenuItem& item) const;
    static void onActivated(DbusmenuMenuitem* item, guint timestamp, gpointer data);
    void resendState(const MenuItem* model);

    std::string path_;
    DbusmenuServer* server_ = nullptr;
    std::shared_ptr<Menu> menu_;
    DbusmenuMenuitem* root_ = nullptr;
    std::map<const MenuItem*, std::unique_ptr<Node>> nodes_;
    bool sensitive_ = true;
    int generation_ = 0;  // counts the rebuilds
    bool idsStale_ = true;  // entries were made or removed since the bus filter was told
    // A change sent while nobody looks costs the program and the host a wake-up each; the
    // countdown changes an entry every second. A host that says when its menu closes (Qt's
    // importer, GNOME Shell's) is sent changes only while its menu is open, and those held
    // back when it opens it again. One that never said so (libdbusmenu-gtk's, which only
    // announces the opening) is sent every change as it comes.
    bool hostTellsClosing_ = false;
    std::set<int> open_;  // the menus (by id) the host shows
    bool heldBack_ = false;
    // Tells an action's caller whether this export outlived the action.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace platform::gtk
