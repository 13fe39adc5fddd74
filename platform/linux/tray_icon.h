#pragma once
// The XEmbed tray icon (GtkStatusIcon), for desktops without a StatusNotifierItem host:
// the icon is ours to draw, and so is the menu it opens.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "platform/linux/own_menu.h"
#include "platform/linux/status_surface.h"

namespace platform::gtk {

class TrayIcon final : public StatusSurface {
public:
    // `menu` is what a click on either button opens; `toolTip` is asked for when the pointer
    // rests on the icon.
    TrayIcon(OwnMenu& menu, std::function<std::string()> toolTip);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void showPicture(const StatusPicture& picture) override;
    // Our menu is readied once the tray has drawn the icon.
    void menuReplaced(const std::shared_ptr<Menu>& menu) override;
    // Our menu hears of these from the status item itself.
    void menuChanged(const std::shared_ptr<MenuItem>&) override {}
    void setSensitive(bool) override {}
    // The words are made when the tooltip is about to show; one that shows is made anew when
    // they change.
    void toolTipChanged() override;
    bool shown() const override { return size() > 0; }
    // The icon's size in the tray in logical pixels, once embedded; 0 before.
    int size() const override;

private:
    // Device pixels per logical pixel (GDK_SCALE).
    int scale() const;
    void draw();
    void setPicture(GdkPixbuf* pixels);
    void popup();
    void sizeChanged();
    void drawn();
    static void onActivate(GtkStatusIcon*, gpointer data);
    static void onPopupMenu(GtkStatusIcon*, guint, guint, gpointer data);
    static gboolean onSizeChanged(GtkStatusIcon*, gint, gpointer data);
    static void onEmbedded(GObject*, GParamSpec*, gpointer data);
    static gboolean onQueryToolTip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data);
    static gboolean onPlugDrawn(GtkWidget* plug, cairo_t*, gpointer data);
    void watchFirstDrawing();

    OwnMenu& menu_;
    std::function<std::string()> toolTip_;
    std::string toolTipWords_;  // last made, or last known to have changed
    const StatusPicture* picture_ = nullptr;
    // The picture's number, the side and the scale of what the tray shows: the countdown
    // refreshes every second, and the tray is told only when the picture changes.
    std::optional<std::tuple<int, int, int>> shownKey_;
    bool drawn_ = false;  // the icon's first drawing is done
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* plug_ = nullptr;  // GTK's own widget in the tray, until it has drawn
    guint button_ = 0;           // of the click being handled
    guint32 time_ = 0;
};

}  // namespace platform::gtk
