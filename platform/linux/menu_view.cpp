#include "platform/linux/menu_view.h"

#include <algorithm>
#include <set>
#include <string>

#include "platform/linux/key_equivalent.h"
#include "platform/linux/markup.h"
#include "platform/wait_state.h"

namespace platform::gtk {
namespace {

void setDirection(GtkWidget* widget, GtkTextDirection direction);

void setDirectionOfChild(GtkWidget* child, gpointer data) {
    setDirection(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
}

// gtk_widget_set_direction does not reach a widget's children; the labels must mirror too.
void setDirection(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), setDirectionOfChild, GINT_TO_POINTER(direction));
}

GtkJustification justification(TextAlignment alignment, bool rightToLeft) {
    // GTK's LEFT and RIGHT mean start and end, and the end is on the left in a mirrored menu.
    switch (alignment) {
        case TextAlignment::Right:
            return rightToLeft ? GTK_JUSTIFY_LEFT : GTK_JUSTIFY_RIGHT;
        case TextAlignment::Left:
            return rightToLeft ? GTK_JUSTIFY_RIGHT : GTK_JUSTIFY_LEFT;
        case TextAlignment::Center:
            return GTK_JUSTIFY_CENTER;
        case TextAlignment::Justified:
            return GTK_JUSTIFY_FILL;
        case TextAlignment::Natural:
            break;
    }
    return GTK_JUSTIFY_LEFT;
}

// The key of a key equivalent, or 0 where the entry has none.
guint keyvalOf(const std::string& key) {
    const auto parsed = parseKeyEquivalent(key);
    return parsed ? gdk_unicode_to_keyval(parsed->key) : 0;
}

GdkModifierType modifiersOf(const std::string& key) {
    const auto parsed = parseKeyEquivalent(key);
    return GdkModifierType(GDK_CONTROL_MASK | (parsed && parsed->shift ? GDK_SHIFT_MASK : 0));
}

void collectKeys(const std::shared_ptr<Menu>& menu, std::set<std::string>& keys) {
    for (const auto& item : menu->items()) {
        if (keyvalOf(item->keyEquivalent()) != 0) keys.insert(item->keyEquivalent());
        if (item->submenu()) collectKeys(item->submenu(), keys);
    }
}

struct KeyBinding {
    std::weak_ptr<Menu> root;
    std::string key;
    GtkWidget* rootMenu;
};

void dropKeyBinding(gpointer data, GClosure*) {
    delete static_cast<KeyBinding*>(data);
}

}  // namespace

std::unique_ptr<MenuView> MenuView::createRoot(std::shared_ptr<Menu> model) {
    GtkAccelGroup* keys = gtk_accel_group_new();
    auto view = std::make_unique<MenuView>(model, keys, model);
    view->ownsKeys_ = true;
    g_object_unref(keys);  // the view holds its own reference
    view->installKeyEquivalents();
    return view;
}

MenuView::MenuView(std::shared_ptr<Menu> model, GtkAccelGroup* keys, std::shared_ptr<Menu> keyRoot)
    : model_(std::move(model)), keys_(keys), keyRoot_(std::move(keyRoot)) {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    g_object_ref(keys_);
    // The menu's own accel group never sees the keys; its popup window's does.
    gtk_window_add_accel_group(GTK_WINDOW(gtk_widget_get_toplevel(menu_)), keys_);
    modelChanged();
}

MenuView::~MenuView() {
    endRehearsal(false);
    for (GClosure* closure : keyClosures_) gtk_accel_group_disconnect(keys_, closure);
    clear();
    gtk_window_remove_accel_group(GTK_WINDOW(gtk_widget_get_toplevel(menu_)), keys_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    g_object_unref(keys_);
}

bool MenuView::rightToLeft() const {
    return model_->userInterfaceLayoutDirection() == LayoutDirection::RightToLeft;
}

void MenuView::setSensitive(bool sensitive) {
    sensitive_ = sensitive;
    for (auto& e : entries_) {
        if (e->submenu) e->submenu->setSensitive(sensitive);
        if (!e->model->isSeparatorItem()) gtk_widget_set_sensitive(e->widget, usable(*e->model));
    }
}

bool MenuView::usable(const MenuItem& item) const {
    return item.isEnabled() && (sensitive_ || item.isChoosableDuringWait());
}

void MenuView::changed(const MenuItem* item) {
    if (item) {
        // A closed menu is brought up to date before it opens: the countdown rewrites an
        // entry every second, and relaying out a menu nobody sees is work for nothing.
        if (!gtk_widget_get_visible(menu_)) {
            stale_ = true;
            return;
        }
        syncItem(item);
        return;
    }
    modelChanged();
    for (auto& e : entries_)
        if (e->submenu) e->submenu->changed(nullptr);
}

// Before the popup, not while it shows: GTK has sized and placed the menu by then.
void MenuView::bringUpToDate() {
    if (!stale_) return;
    stale_ = false;
    // Entries are looked up on each pass: syncing one may make its widget anew.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        sync(*entries_[i]);
        if (entries_[i]->submenu) {
            entries_[i]->submenu->stale_ = true;
            entries_[i]->submenu->bringUpToDate();
        }
    }
}

void MenuView::fitPopup() {
    // Open, or shown off-screen after the preparation: GTK sizes a shown popup itself.
    if (gtk_widget_get_visible(menu_)) return;
    // A hidden menu measures as nothing: it counts as shown for the while.
    gtk_widget_set_visible(menu_, TRUE);
    allocatePopup();
    gtk_widget_set_visible(menu_, FALSE);
}

GtkRequisition MenuView::allocatePopup() {
    GtkWidget* popup = gtk_widget_get_toplevel(menu_);
    GtkRequisition size{};
    gtk_widget_get_preferred_size(popup, nullptr, &size);
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    GtkAllocation whole{0, 0, size.width, size.height};
    gtk_widget_size_allocate(popup, &whole);
    return size;
}

bool MenuView::syncItem(const MenuItem* item) {
    for (auto& e : entries_) {
        if (e->model.get() == item) {
            sync(*e);
            return true;
        }
    }
    for (auto& e : entries_)
        if (e->submenu && e->submenu->syncItem(item)) return true;
    return false;
}

void MenuView::clear() {
    for (auto& e : entries_) {
        if (e->submenu) gtk_menu_item_set_submenu(GTK_MENU_ITEM(e->widget), nullptr);
        e->submenu.reset();
        gtk_widget_destroy(e->widget);
        g_object_unref(e->widget);
    }
    entries_.clear();
}

void MenuView::modelChanged() {
    const auto& items = model_->items();
    bool prefix = entries_.size() <= items.size();
    for (std::size_t i = 0; prefix && i < entries_.size(); ++i) prefix = entries_[i]->model == items[i];
    // Entries are only ever added at the end; anything else is drawn afresh.
    if (!prefix) clear();
    for (std::size_t i = entries_.size(); i < items.size(); ++i) addEntry(items[i], static_cast<int>(i));
    applyDirection();
    if (ownsKeys_) installKeyEquivalents();
}

void MenuView::addEntry(const std::shared_ptr<MenuItem>& item, int position) {
    auto entry = std::make_unique<Entry>();
    entry->owner = this;
    entry->model = item;
    createWidget(*entry, position);
    Entry* raw = entry.get();
    entries_.push_back(std::move(entry));
    sync(*raw);
}

void MenuView::createWidget(Entry& entry, int position) {
    const auto& item = entry.model;
    entry.accelKey = 0;
    entry.accelMods = GdkModifierType(0);
    if (item->isSeparatorItem()) {
        entry.widget = gtk_separator_menu_item_new();
    } else {
        // An entry whose state has been set keeps a place for its check mark.
        entry.check = item->showsState();
        entry.widget = entry.check ? gtk_check_menu_item_new_with_label("") : gtk_menu_item_new_with_label("");
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(entry.widget));
        gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
        g_signal_connect(entry.widget, "activate", G_CALLBACK(&MenuView::onActivate), &entry);
    }
    g_object_ref_sink(entry.widget);
    // Shown and hidden by the model alone, never by a show_all from elsewhere.
    gtk_widget_set_no_show_all(entry.widget, TRUE);
    if (GtkWidget* label = GTK_IS_BIN(entry.widget) ? gtk_bin_get_child(GTK_BIN(entry.widget)) : nullptr)
        gtk_widget_show(label);
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), entry.widget, position);
    setDirection(entry.widget, rightToLeft() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
}

void MenuView::sync(Entry& entry) {
    const auto& item = entry.model;
    if (!item->isSeparatorItem() && item->showsState() != entry.check) {
        // The entry has started to show a state: it needs a check item in the same place.
        int position = 0;
        for (auto& e : entries_) {
            if (e.get() == &entry) break;
            ++position;
        }
        if (entry.submenu) gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry.widget), nullptr);
        entry.submenu.reset();
        entry.submenuModel.reset();
        gtk_widget_destroy(entry.widget);
        g_object_unref(entry.widget);
        createWidget(entry, position);
    }
    GtkWidget* w = entry.widget;
    gtk_widget_set_visible(w, !item->isHidden());
    if (item->isSeparatorItem()) return;

    gtk_widget_set_sensitive(w, usable(*item));

    GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(w)));
    std::string markup;
    TextAlignment alignment = TextAlignment::Natural;
    if (const auto& styled = item->attributedTitle()) {
        markup = markupFor(*styled);
        alignment = alignmentOf(*styled);
    } else {
        markup = markupFor(AttributedString(item->title(), {}));
    }
    // Relaid out only when the words change: the countdown rewrites its title every second.
    if (markup != gtk_label_get_label(label)) gtk_label_set_markup(label, markup.c_str());
    gtk_label_set_justify(label, justification(alignment, rightToLeft()));
    const guint keyval = keyvalOf(item->keyEquivalent());
    const GdkModifierType mods = keyval ? modifiersOf(item->keyEquivalent()) : GdkModifierType(0);
    // Setting the shortcut lays the entry out anew, even when it is the same one.
    if (GTK_IS_ACCEL_LABEL(label) && (keyval != entry.accelKey || mods != entry.accelMods)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, mods);
        entry.accelKey = keyval;
        entry.accelMods = mods;
    }

    if (entry.check) {
        // GTK sends "activate" when the mark is set by hand; that is no choice of the user's.
        g_signal_handlers_block_by_func(w, reinterpret_cast<gpointer>(&MenuView::onActivate), &entry);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item->state() == ControlState::On);
        g_signal_handlers_unblock_by_func(w, reinterpret_cast<gpointer>(&MenuView::onActivate), &entry);
    }

    if (item->submenu() != entry.submenuModel) {
        if (entry.submenu) gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), nullptr);
        entry.submenu.reset();
        entry.submenuModel = item->submenu();
        if (entry.submenuModel) {
            entry.submenu = std::make_unique<MenuView>(entry.submenuModel, keys_, keyRoot_);
            entry.submenu->setSensitive(sensitive_);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), GTK_WIDGET(entry.submenu->widget()));
        }
        // A submenu can bring key equivalents of its own.
        if (ownsKeys_) installKeyEquivalents();
    }
}

void MenuView::applyDirection() {
    const GtkTextDirection direction = rightToLeft() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
    setDirection(menu_, direction);
    setDirection(gtk_widget_get_toplevel(menu_), direction);
    for (auto& e : entries_) {
        if (!e->model->isSeparatorItem()) {
            GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(e->widget)));
            TextAlignment alignment =
                e->model->attributedTitle() ? alignmentOf(*e->model->attributedTitle()) : TextAlignment::Natural;
            gtk_label_set_justify(label, justification(alignment, rightToLeft()));
        }
    }
}

void MenuView::installKeyEquivalents() {
    for (GClosure* closure : keyClosures_) gtk_accel_group_disconnect(keys_, closure);
    keyClosures_.clear();
    std::set<std::string> keys;
    collectKeys(keyRoot_, keys);
    for (const auto& key : keys) {
        auto* binding = new KeyBinding{keyRoot_, key, menu_};
        GClosure* closure = g_cclosure_new(G_CALLBACK(&MenuView::onKeyEquivalent), binding, dropKeyBinding);
        gtk_accel_group_connect(keys_, keyvalOf(key), modifiersOf(key), GtkAccelFlags(0), closure);
        keyClosures_.push_back(closure);
    }
}

void MenuView::onActivate(GtkMenuItem*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    std::weak_ptr<int> token = entry->token;
    auto item = entry->model;
    // GTK has already ticked a check item by itself; only the model says what shows, also
    // while the action waits for a tool.
    entry->owner->sync(*entry);
    // A choice made while the program waits would start a second action inside the first;
    // a quit waits for the end of the wait by itself.
    if (!waitState().waiting() || item->isChoosableDuringWait()) item->performAction();
    if (!token.expired()) entry->owner->sync(*entry);
}

gboolean MenuView::onKeyEquivalent(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* binding = static_cast<KeyBinding*>(data);
    auto root = binding->root.lock();
    if (!root) return TRUE;
    if (waitState().waiting()) {
        auto chosen = root->itemForKeyEquivalent(binding->key);
        if (!chosen || !chosen->isChoosableDuringWait()) return TRUE;
    }
    GtkWidget* rootMenu = binding->rootMenu;
    g_object_ref(rootMenu);
    const bool chosen = root->performKeyEquivalent(binding->key);
    // As with a click, the menu closes once an entry has been chosen.
    if (chosen) gtk_menu_shell_deactivate(GTK_MENU_SHELL(rootMenu));
    g_object_unref(rootMenu);
    return TRUE;
}

}  // namespace platform::gtk
