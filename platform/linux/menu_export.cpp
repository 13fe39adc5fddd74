#include "platform/linux/menu_export.h"

#include "platform/linux/call_limits.h"
#include "platform/linux/exported_text.h"
#include "platform/wait_state.h"

namespace platform::gtk {
namespace {

GVariant* shortcutVariant(const std::vector<std::string>& keys) {
    GVariantBuilder chord;
    g_variant_builder_init(&chord, G_VARIANT_TYPE("as"));
    for (const auto& k : keys) g_variant_builder_add(&chord, "s", k.c_str());
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&all, g_variant_builder_end(&chord));
    return g_variant_builder_end(&all);
}

// Setting a property to the value it has sends nothing to the host, so the whole entry
// can be written on every change: only what differs goes out.
void setBool(DbusmenuMenuitem* item, const char* name, bool value) {
    dbusmenu_menuitem_property_set_bool(item, name, value);
}

void collectIds(DbusmenuMenuitem* item, bool isRoot, ExportedIds& ids) {
    GList* children = dbusmenu_menuitem_get_children(item);
    (children ? ids.withSubmenu : ids.without).push_back(isRoot ? 0 : dbusmenu_menuitem_get_id(item));
    for (GList* child = children; child; child = child->next) collectIds(DBUSMENU_MENUITEM(child->data), false, ids);
}

}  // namespace

MenuExport::MenuExport(const std::string& objectPath) : path_(objectPath) {
    server_ = dbusmenu_server_new(path_.c_str());
    // The server answers on the shared session connection: calls on it are bounded there.
    guardSessionBus();
    publishIds();
}

MenuExport::~MenuExport() {
    forgetMenuIds(path_);
    forgetNodes();
    releaseRoot();
    g_object_unref(server_);
}

// The items may outlive us in the server or a host's hands: nothing of theirs calls back.
void MenuExport::forgetNodes() {
    for (auto& [key, node] : nodes_) {
        g_signal_handlers_disconnect_by_data(node->item, node.get());
        g_signal_handlers_disconnect_by_data(node->item, this);
    }
    nodes_.clear();
}

void MenuExport::releaseRoot() {
    if (!root_) return;
    g_signal_handlers_disconnect_by_data(root_, this);
    g_object_unref(root_);
    root_ = nullptr;
}

void MenuExport::show(const std::shared_ptr<Menu>& menu) {
    menu_ = menu;
    rebuild();
    publishIds();
}

// Entries come and go with a rebuild, a second line and a submenu: the bus filter is told
// which ids exist once such a change is over.
void MenuExport::publishIds() {
    if (!idsStale_) return;
    idsStale_ = false;
    ExportedIds ids;
    if (root_) collectIds(root_, true, ids);
    publishMenuIds(path_, std::move(ids));
}

void MenuExport::rebuild() {
    ++generation_;
    idsStale_ = true;
    forgetNodes();
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    if (menu_) {
        addMenu(menu_, root);
        dbusmenu_server_set_text_direction(server_,
                                           menu_->userInterfaceLayoutDirection() == LayoutDirection::RightToLeft
                                               ? DBUSMENU_TEXT_DIRECTION_RTL
                                               : DBUSMENU_TEXT_DIRECTION_LTR);
    }
    watchHost(root);
    dbusmenu_server_set_root(server_, root);
    releaseRoot();
    root_ = root;
    heldBack_ = false;
    // What the host said it shows was said of the old items: until it says "closed" again,
    // every change is sent.
    open_.clear();
    hostTellsClosing_ = false;
}

void MenuExport::watchHost(DbusmenuMenuitem* item) {
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(&MenuExport::onAboutToShow), this);
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(&MenuExport::onEvent), this);
}

void MenuExport::hostShows(int id) {
    open_.insert(id);
    if (!heldBack_) return;
    heldBack_ = false;
    applyAll();
    publishIds();
}

void MenuExport::hostCloses(int id) {
    hostTellsClosing_ = true;
    open_.erase(id);
}

gboolean MenuExport::onAboutToShow(DbusmenuMenuitem* item, gpointer data) {
    static_cast<MenuExport*>(data)->hostShows(dbusmenu_menuitem_get_id(item));
    return FALSE;
}

gboolean MenuExport::onEvent(DbusmenuMenuitem* item, gchar* name, GVariant*, guint, gpointer data) {
    auto* self = static_cast<MenuExport*>(data);
    const std::string_view event = name ? name : "";
    if (event == DBUSMENU_MENUITEM_EVENT_OPENED) self->hostShows(dbusmenu_menuitem_get_id(item));
    if (event == DBUSMENU_MENUITEM_EVENT_CLOSED) self->hostCloses(dbusmenu_menuitem_get_id(item));
    return FALSE;  // a click goes on to the entry's action
}

void MenuExport::addMenu(const std::shared_ptr<Menu>& menu, DbusmenuMenuitem* parent) {
    for (const auto& model : menu->items()) {
        auto node = std::make_unique<Node>();
        node->owner = this;
        node->model = model;
        node->rightToLeft = menu->userInterfaceLayoutDirection() == LayoutDirection::RightToLeft;
        node->parent = parent;
        node->item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_child_append(parent, node->item);
        g_object_unref(node->item);  // the parent holds it
        if (model->isSeparatorItem()) {
            dbusmenu_menuitem_property_set(node->item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            g_signal_connect(node->item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&MenuExport::onActivated),
                             node.get());
            watchHost(node->item);
        }
        Node& raw = *node;
        nodes_[model.get()] = std::move(node);
        apply(raw);
    }
}

bool MenuExport::usable(const MenuItem& item) const {
    return item.isEnabled() && (sensitive_ || item.isChoosableDuringWait());
}

void MenuExport::apply(Node& node) {
    const MenuItem& model = *node.model;
    DbusmenuMenuitem* item = node.item;
    Applied now;
    now.visible = !model.isHidden();
    if (!model.isSeparatorItem()) {
        now.words = exportedLabel(model, node.rightToLeft);
        now.usable = usable(model);
        if (model.showsState()) now.state = model.state() == ControlState::On ? 1 : 0;
        now.keys = exportedShortcut(model.keyEquivalent());
        now.submenu = model.submenu().get();
    }
    if (node.applied == now) return;
    if (holdingBack()) {
        heldBack_ = true;
        return;
    }
    node.applied = now;

    setBool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, !model.isHidden());
    if (model.isSeparatorItem()) return;

    const ExportedLabel& words = now.words;
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, words.label.c_str());
    setBool(item, DBUSMENU_MENUITEM_PROP_ENABLED, usable(model));
    if (model.showsState()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        const int state = model.state() == ControlState::On ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                            : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED;
        if (node.stateInDoubt) {
            // The server sends a property only when its value changes: the other value first,
            // then ours, which is the last the host is told.
            dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                               state == DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   ? DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
            node.stateInDoubt = false;
        }
        dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, state);
    }
    const auto& keys = now.keys;
    if (!keys.empty())
        dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcutVariant(keys));

    if (words.hint.has_value() != (node.hint != nullptr)) idsStale_ = true;
    if (words.hint && !node.hint) {
        node.hint = dbusmenu_menuitem_new();
        setBool(node.hint, DBUSMENU_MENUITEM_PROP_ENABLED, false);
        dbusmenu_menuitem_child_add_position(node.parent, node.hint,
                                             dbusmenu_menuitem_get_position(item, node.parent) + 1);
        g_object_unref(node.hint);
    } else if (!words.hint && node.hint) {
        dbusmenu_menuitem_child_delete(node.parent, node.hint);
        node.hint = nullptr;
    }
    if (node.hint) {
        dbusmenu_menuitem_property_set(node.hint, DBUSMENU_MENUITEM_PROP_LABEL, words.hint->c_str());
        setBool(node.hint, DBUSMENU_MENUITEM_PROP_VISIBLE, !model.isHidden());
    }

    if (model.submenu() != node.submenu) {
        if (node.submenu) {
            // A submenu swapped for another is rare enough to export everything afresh.
            rebuild();
            return;
        }
        node.submenu = model.submenu();
        idsStale_ = true;
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        addMenu(node.submenu, item);
    }
}

void MenuExport::applyAll() {
    std::vector<Node*> all;
    for (auto& [key, node] : nodes_) all.push_back(node.get());
    const int generation = generation_;
    for (Node* node : all) {
        if (generation != generation_) return;  // exported afresh meanwhile, and already up to date
        apply(*node);
    }
}

void MenuExport::itemChanged(const std::shared_ptr<MenuItem>& item) {
    if (!item) {
        rebuild();
    } else if (auto found = nodes_.find(item.get()); found != nodes_.end()) {
        apply(*found->second);
    }
    publishIds();
}

void MenuExport::setSensitive(bool sensitive) {
    if (sensitive_ == sensitive) return;
    sensitive_ = sensitive;
    applyAll();
    publishIds();
}

void MenuExport::onActivated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* node = static_cast<Node*>(data);
    // The node may be gone once the action has run (the export rebuilt): keep the entry.
    auto model = node->model;
    // A host may pass on a click on an entry that it shows greyed: no choice either.
    if (!model->isEnabled()) return;
    // A choice made while the program waits would start a second action inside the first;
    // a quit waits for the end of the wait by itself.
    if (!waitState().waiting() || model->isChoosableDuringWait()) {
        const std::weak_ptr<const int> alive = node->owner->lifetime_;
        MenuExport* owner = node->owner;
        model->performAction();
        // A host that ticks a check box itself on a click (Qt's importer) keeps its tick when our
        // state did not change, as after a refused or cancelled password.
        if (!alive.expired() && model->showsState()) owner->resendState(model.get());
    }
}

void MenuExport::resendState(const MenuItem* model) {
    auto found = nodes_.find(model);
    if (found == nodes_.end()) return;
    Node& node = *found->second;
    node.stateInDoubt = true;
    if (node.applied) node.applied->state = -2;  // matches no state: the entry is written again
    apply(node);
}

}  // namespace platform::gtk
