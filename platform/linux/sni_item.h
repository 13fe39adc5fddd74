#pragma once
// Our own StatusNotifierItem (org.kde.StatusNotifierItem) on the session bus, registered
// with the StatusNotifierWatcher whenever one is there: at start, and again when one
// appears later. It tells its owner whether a host has taken it, so that the owner can
// show a tray icon of its own instead. The menu is exported for the host to draw, and the
// icon's pixmaps and the tooltip are made, only while a watcher is there: without a host
// nobody reads them.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/menu_export.h"
#include "platform/linux/status_surface.h"

namespace platform::gtk {

class SniItem final : public StatusSurface {
public:
    struct Hooks {
        // A host asked for the item's primary action (a left click) or its own menu, at
        // a point on the screen: LXQt sends Activate instead of drawing the menu.
        std::function<void(int x, int y)> activate;
        // Taken by a watcher (true), or there is none, or it went away (false).
        std::function<void(bool)> registered;
        // The tooltip's text: asked for only while a host may show it, after toolTipChanged().
        std::function<std::string()> toolTip;
    };

    SniItem(std::string id, std::string title, std::string menuPath, Hooks hooks);
    ~SniItem() override;
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    // A new picture (the first one lets the item register): hosts are told at once, and
    // nothing is drawn while none is there.
    void showPicture(const StatusPicture& picture) override;
    void menuReplaced(const std::shared_ptr<Menu>& menu) override;
    void menuChanged(const std::shared_ptr<MenuItem>& entry) override;
    // False while the program waits: the export disables the entries not to be chosen then.
    void setSensitive(bool sensitive) override;
    void toolTipChanged() override;
    bool shown() const override { return registered_; }
    int size() const override { return 0; }  // hosts do not tell it

private:
    static void onBus(GObject* source, GAsyncResult* result, gpointer data);
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data);
    static void onRegistered(GObject* source, GAsyncResult* result, gpointer data);
    static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data);
    void followWatcher(bool present);
    void showExport();
    void registerWithWatcher();
    void setRegistered(bool registered);
    void emit(const char* signal, GVariant* parameters = nullptr);
    GVariant* pixmaps();
    const std::string& toolTip();

    std::string id_, title_, menuPath_, toolTip_;
    Hooks hooks_;
    // A host reads the exported menu from the moment it is told of the item: it is kept
    // only while a watcher is there.
    MenuExport export_;
    std::shared_ptr<Menu> menu_;
    bool sensitive_ = true;
    const StatusPicture* picture_ = nullptr;
    int pictureNumber_ = 0;  // of the picture the item has
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint watch_ = 0;
    GVariant* pixmaps_ = nullptr;
    bool pixmapsStale_ = true;
    bool toolTipStale_ = true;
    bool watcherPresent_ = false;
    bool registering_ = false;
    bool registerAgain_ = false;
    bool registered_ = false;
    bool decided_ = false;  // the first answer about a watcher has come
};

}  // namespace platform::gtk
