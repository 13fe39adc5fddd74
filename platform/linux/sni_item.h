#pragma once
// Our own StatusNotifierItem (org.kde.StatusNotifierItem) on the session bus, registered
// with the StatusNotifierWatcher whenever one is there: at start, and again when one
// appears later. It tells its owner whether a host has taken it, so that the owner can
// show a tray icon of its own instead.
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
    };

    SniItem(std::string id, std::string title, std::string menuPath, Hooks hooks);
    ~SniItem();
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    bool isRegistered() const { return registered_; }
    // Takes a floating or owned a(iiay); hosts are told only of a real change.
    void setIconPixmaps(GVariant* pixmaps);
    void setToolTip(const std::string& text);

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

    std::string id_, title_, menuPath_, toolTip_;
    Hooks hooks_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint watch_ = 0;
    GVariant* pixmaps_ = nullptr;
    bool watcherPresent_ = false;
    bool registered_ = false;
    bool decided_ = false;  // the first answer about a watcher has come
};

}  // namespace platform::gtk
