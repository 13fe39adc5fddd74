#pragma once
// Our own StatusNotifierItem (org.kde.StatusNotifierItem) on the session bus, registered
// with the StatusNotifierWatcher whenever one is there: at start, and again when one
// appears later. It tells its owner whether a host has taken it, so that the owner can
// show a tray icon of its own instead. The icon's pixmaps and the tooltip are made only
// while a watcher is there: without a host nobody reads them.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace platform::gtk {

class SniItem {
public:
    struct Hooks {
        // A host asked for the item's primary action (a left click) or its own menu, at
        // a point on the screen: LXQt sends Activate instead of drawing the menu.
        std::function<void(int x, int y)> activate;
        // Taken by a watcher (true), or there is none, or it went away (false).
        std::function<void(bool)> registered;
        // A watcher is there (true) or not (false), told before the item registers: what a
        // host will read must be ready by then.
        std::function<void(bool)> watcher;
        // The icon as pixmaps (a floating a(iiay)), and the tooltip's text: asked for only
        // while a host may show them, after iconChanged() or toolTipChanged().
        std::function<GVariant*()> pixmaps;
        std::function<std::string()> toolTip;
    };

    SniItem(std::string id, std::string title, std::string menuPath, Hooks hooks);
    ~SniItem();
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    bool isRegistered() const { return registered_; }
    bool watcherPresent() const { return watcherPresent_; }
    // The picture changed (the first call gives the item one, and it registers): hosts are
    // told at once, and nothing is drawn while none is there.
    void iconChanged();
    void toolTipChanged();

private:
    static void onBus(GObject* source, GAsyncResult* result, gpointer data);
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data);
    static void onRegistered(GObject* source, GAsyncResult* result, gpointer data);
    static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data);
    void registerWithWatcher();
    void setRegistered(bool registered);
    void emit(const char* signal, GVariant* parameters = nullptr);
    GVariant* pixmaps();
    const std::string& toolTip();

    std::string id_, title_, menuPath_, toolTip_;
    Hooks hooks_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint watch_ = 0;
    GVariant* pixmaps_ = nullptr;
    bool hasIcon_ = false;
    bool pixmapsStale_ = true;
    bool toolTipStale_ = true;
    bool watcherPresent_ = false;
    bool registering_ = false;
    bool registerAgain_ = false;
    bool registered_ = false;
    bool decided_ = false;  // the first answer about a watcher has come
};

}  // namespace platform::gtk
