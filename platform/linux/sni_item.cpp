/*
 * Puts an object on the session bus and runs from callbacks after that. Once the bus is there, the
 * object is registered and the watcher's name is followed; the watcher's arrival shows the menu
 * export and starts the registration call, whose outcome goes to the owner's hook. The watcher and
 * the first picture may come in either order, so each of them tries to register. Pixmaps and
 * tooltip text are cached behind stale flags and remade when next asked for. The callbacks hold
 * the item as a bare pointer, so its destruction has to end them.
 */
#include "platform/linux/sni_item.h"

#include <utility>
#include <vector>

#include "platform/linux/icon_pixels.h"
#include "platform/linux/status_picture.h"

namespace platform::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process: the interface returned belongs to
// the node.
GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node->interfaces[0];
}

// The element type is given because an empty array has no child to take it from. The result is
// floating, so the caller sinks it or passes it to something that does.
GVariant* noPixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

SniItem::SniItem(std::string id, std::string title, std::string menuPath, Hooks hooks)
    : id_(std::move(id)),
      title_(std::move(title)),
      menuPath_(std::move(menuPath)),
      hooks_(std::move(hooks)),
      export_(menuPath_) {
    // A real reference from the start: pixmaps() can release the old value without a check, and a
    // host reading before the first picture gets an empty array.
    pixmaps_ = g_variant_ref_sink(noPixmaps());
    cancellable_ = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &SniItem::onBus, this);
}

SniItem::~SniItem() {
    // A bus request or registration still under way now ends as cancelled, and its callback
    // returns without touching the item.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // The watch and the object both carry this item as their data, so they go before the
    // connection is released.
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
        if (object_) g_dbus_connection_unregister_object(bus_, object_);
        g_object_unref(bus_);
    }
    g_variant_unref(pixmaps_);
}

void SniItem::onBus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        // Looked at before `data` is used: after a cancel the item may be gone already.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        // No session bus: no host can show the item.
        if (!cancelled) static_cast<SniItem*>(data)->setRegistered(false);
        return;
    }
    auto* self = static_cast<SniItem*>(data);
    self->bus_ = bus;
    static const GDBusInterfaceVTable vtable{&SniItem::onMethod, &SniItem::onGetProperty, nullptr, {}};
    // Registered before the watch starts, because the watcher's appearance can lead straight to a
    // registration, and the host then reads this object.
    self->object_ = g_dbus_connection_register_object(bus, kItemPath, interfaceInfo(), &vtable, self, nullptr, nullptr);
    // Called at once with the watcher's presence, and on each later change: no wait for a
    // host that is not there, and a host that comes later gets the item.
    self->watch_ =
        g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &SniItem::onWatcherAppeared,
                                       &SniItem::onWatcherVanished, self, nullptr);
}

void SniItem::onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    self->followWatcher(true);
    // A registration still under way went to a watcher that has gone since.
    if (self->registering_) self->registerAgain_ = true;
    // Does nothing while an earlier call is under way or no picture has come; onRegistered or
    // showPicture then tries again.
    self->registerWithWatcher();
}

void SniItem::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    // No watcher is left to try again with. If a call is still under way, its answer is reported
    // as not taken, since watcherPresent_ is false by then.
    self->registerAgain_ = false;
    self->followWatcher(false);
    self->setRegistered(false);
}

// What a host will read must be ready before the item registers.
void SniItem::followWatcher(bool present) {
    if (present == watcherPresent_) return;
    watcherPresent_ = present;
    if (present) {
        showExport();
    } else {
        // Only the export lets go of the menu; menu_ keeps it for the next watcher.
        export_.show(nullptr);
    }
}

void SniItem::showExport() {
    // Set before the menu is shown, as changes made while no watcher was there reached only
    // sensitive_.
    export_.setSensitive(sensitive_);
    export_.show(menu_);
}

void SniItem::menuReplaced(const std::shared_ptr<Menu>& menu) {
    // Remembered even without a watcher: showExport() hands it over when one comes.
    menu_ = menu;
    if (watcherPresent_) showExport();
}

void SniItem::menuChanged(const std::shared_ptr<MenuItem>& entry) {
    // A change without a watcher needs no note, because the whole menu is shown anew later.
    if (watcherPresent_) export_.itemChanged(entry);
}

void SniItem::setSensitive(bool sensitive) {
    sensitive_ = sensitive;
    if (watcherPresent_) export_.setSensitive(sensitive);
}

// Only once there is a picture: a host would show an empty place until then.
void SniItem::registerWithWatcher() {
    // Picture number 0 means none has come yet. registering_ keeps it to one call at a time, so
    // that an answer can be matched to its watcher.
    if (!bus_ || !watcherPresent_ || pictureNumber_ == 0 || registering_) return;
    registering_ = true;
    // Registered by our unique name: the watcher finds the item at the usual path.
    g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_)), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &SniItem::onRegistered, this);
    // Made while the call travels: the host asks for them next.
    pixmaps();
    toolTip();
}

void SniItem::onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A cancelled call means the destructor has run, so this comes before `data` is used.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // the item is going
    }
    if (error) g_error_free(error);
    // From here on the pointer only tells whether the call succeeded.
    if (reply) g_variant_unref(reply);
    auto* self = static_cast<SniItem*>(data);
    self->registering_ = false;
    // Say a watcher takes the call, leaves, and another appears before the answer: this answer is
    // the first one's, so it is dropped unreported and the call is made again.
    if (self->registerAgain_) {
        self->registerAgain_ = false;
        self->registerWithWatcher();
        return;
    }
    self->setRegistered(reply && self->watcherPresent_);
}

void SniItem::setRegistered(bool registered) {
    // The first answer passes even when it is false, the value registered_ starts with; otherwise
    // the owner would never hear that there is no watcher.
    if (decided_ && registered == registered_) return;
    decided_ = true;
    registered_ = registered;
    if (hooks_.registered) hooks_.registered(registered);
}

void SniItem::emit(const char* signal, GVariant* parameters) {
    if (!bus_) {
        // Floating parameters are normally taken by the emit call; here they are sunk and released
        // instead, or they would leak.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
}

// A host picks the size that fits its panel and scale from several.
GVariant* SniItem::pixmaps() {
    // Without a picture the flag stays set and the empty array is returned. The result is the
    // item's own reference, so a caller that gives it away must add one.
    if (pixmapsStale_ && picture_) {
        std::vector<Pixbuf> pixbufs;
        for (int side : exportedIconSizes())
            if (Pixbuf p = picture_->draw(side)) pixbufs.push_back(std::move(p));
        g_variant_unref(pixmaps_);
        pixmaps_ = g_variant_ref_sink(pixmapsVariant(pixbufs));
        pixmapsStale_ = false;
    }
    return pixmaps_;
}

const std::string& SniItem::toolTip() {
    if (toolTipStale_ && hooks_.toolTip) {
        toolTip_ = hooks_.toolTip();
        toolTipStale_ = false;
    }
    return toolTip_;
}

void SniItem::showPicture(const StatusPicture& picture) {
    // Only the address is kept, and pixmaps() draws from it later, so the picture must outlive the
    // item.
    picture_ = &picture;
    if (picture.empty() || picture.number() == pictureNumber_) return;
    // Going from 0 to 1 registers the item, and from 1 to 2 sends NewIcon. If no watcher is there
    // at the first picture, its arrival registers the item.
    const bool first = pictureNumber_ == 0;
    pictureNumber_ = picture.number();
    pixmapsStale_ = true;
    if (first) {
        registerWithWatcher();
        return;
    }
    // Without a watcher no host shows the item; the pixmaps are made when one comes.
    if (!watcherPresent_) return;
    // Drawn before the signal, so a host that reads at once finds them ready.
    pixmaps();
    emit("NewIcon");
}

void SniItem::toolTipChanged() {
    if (!watcherPresent_) {
        toolTipStale_ = true;
        return;
    }
    // A copy, because toolTip() overwrites this very member and returns a reference to it; a
    // reference here would compare equal to itself.
    const std::string before = toolTip_;
    toolTipStale_ = true;
    // Hosts are told only when the words change: each NewToolTip makes them read the item anew.
    if (toolTip() != before) emit("NewToolTip");
}

void SniItem::onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    const std::string name = method;
    // Answered first: what the call starts may wait for the user.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Both methods take two integers, as the XML declares, so one unpacking serves both.
    // SecondaryActivate and Scroll get the empty reply and nothing more.
    if ((name == "Activate" || name == "ContextMenu") && self->hooks_.activate) {
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        self->hooks_.activate(x, y);
    }
}

GVariant* SniItem::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer data) {
    auto* self = static_cast<SniItem*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->id_.c_str());
    if (name == "Title") return g_variant_new_string(self->title_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
        return g_variant_new_string("");
    // GDBus releases what it is given here, so the cached value goes out with an extra reference;
    // the values built on the spot are floating and are simply consumed.
    if (name == "IconPixmap") return g_variant_ref(self->pixmaps());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return noPixmaps();
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", noPixmaps(), self->title_.c_str(), self->toolTip().c_str());
    // The menu is what the item is for: hosts open it on a left click too.
    if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (name == "Menu") return g_variant_new_object_path(self->menuPath_.c_str());
    // A null result has to come with an error set, which GDBus sends to the caller.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

}  // namespace platform::gtk
