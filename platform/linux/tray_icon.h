#pragma once
// The XEmbed tray icon (GtkStatusIcon), for desktops without a StatusNotifierItem host:
// the icon is ours to draw, and so is the menu it opens.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace platform::gtk {

class TrayIcon {
public:
    struct Hooks {
        std::function<void()> clicked;         // either button: open the menu
        std::function<void()> sizeChanged;     // the tray's size, or whether it holds the icon
        std::function<std::string()> toolTip;  // asked for when the pointer rests on the icon
        std::function<void()> drawn;           // the tray shows the icon: its first drawing is done
    };

    explicit TrayIcon(Hooks hooks);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The icon's size in the tray in logical pixels, once embedded; 0 before.
    int size() const;
    // Device pixels per logical pixel (GDK_SCALE).
    int scale() const;
    // Shows `pixels`, which are size() × scale() device pixels wide, one to one.
    void show(GdkPixbuf* pixels);
    // Opens `menu` below (or above) the icon, for the click that is being handled.
    void popup(GtkMenu* menu);

private:
    void setPicture(GdkPixbuf* pixels);
    static void onActivate(GtkStatusIcon*, gpointer data);
    static void onPopupMenu(GtkStatusIcon*, guint, guint, gpointer data);
    static gboolean onSizeChanged(GtkStatusIcon*, gint, gpointer data);
    static void onEmbedded(GObject*, GParamSpec*, gpointer data);
    static gboolean onQueryToolTip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data);
    static gboolean onPlugDrawn(GtkWidget* plug, cairo_t*, gpointer data);
    void watchFirstDrawing();

    Hooks hooks_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* plug_ = nullptr;  // GTK's own widget in the tray, until it has drawn
    guint button_ = 0;           // of the click being handled
    guint32 time_ = 0;
};

// Opens `menu` at a point on the screen (where a host's item was clicked), running the way
// the menu reads.
void popupMenuAt(GtkMenu* menu, int x, int y);

}  // namespace platform::gtk
