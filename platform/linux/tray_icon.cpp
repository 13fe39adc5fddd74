#include "platform/linux/tray_icon.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

#include "platform/linux/status_picture.h"

namespace platform::gtk {

// GtkStatusIcon is deprecated, yet it is GTK 3's only XEmbed tray icon.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

TrayIcon::TrayIcon(OwnMenu& menu, std::function<std::string()> toolTip) : menu_(menu), toolTip_(std::move(toolTip)) {
    icon_ = gtk_status_icon_new();
    // Not in the tray before it has a picture: an empty place there helps nobody.
    gtk_status_icon_set_visible(icon_, FALSE);
    gtk_status_icon_set_name(icon_, "zanbaruq");
    gtk_status_icon_set_title(icon_, g_get_application_name());
    g_signal_connect(icon_, "activate", G_CALLBACK(&TrayIcon::onActivate), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&TrayIcon::onPopupMenu), this);
    g_signal_connect(icon_, "size-changed", G_CALLBACK(&TrayIcon::onSizeChanged), this);
    g_signal_connect(icon_, "notify::embedded", G_CALLBACK(&TrayIcon::onEmbedded), this);
    // The tooltip's words are made when it is about to show, not each time they change:
    // telling the tray of each change costs round trips.
    gtk_status_icon_set_has_tooltip(icon_, TRUE);
    g_signal_connect(icon_, "query-tooltip", G_CALLBACK(&TrayIcon::onQueryToolTip), this);
}

TrayIcon::~TrayIcon() {
    if (plug_) {
        g_signal_handlers_disconnect_by_data(plug_, this);
        g_object_remove_weak_pointer(G_OBJECT(plug_), reinterpret_cast<gpointer*>(&plug_));
    }
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
    menu_.cancelPrepare();
}

int TrayIcon::size() const {
    return gtk_status_icon_is_embedded(icon_) ? gtk_status_icon_get_size(icon_) : 0;
}

int TrayIcon::scale() const {
    GdkWindow* root = gdk_screen_get_root_window(gtk_status_icon_get_screen(icon_));
    return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

void TrayIcon::showPicture(const StatusPicture& picture) {
    picture_ = &picture;
    draw();
}

// The icon is ours to draw, at the tray's size less the margin, in device pixels.
void TrayIcon::draw() {
    if (!picture_ || picture_->empty()) return;
    const int side = picture_->side(size() > 0 ? size() : kDefaultThickness);
    const int scale = this->scale();
    const std::tuple<int, int, int> key{picture_->number(), side, scale};
    if (shownKey_ == key) return;
    Pixbuf pixbuf = picture_->draw(side * scale);
    if (!pixbuf) return;
    shownKey_ = key;
    setPicture(pixbuf.get());
    gtk_status_icon_set_visible(icon_, TRUE);
}

void TrayIcon::menuReplaced(const std::shared_ptr<Menu>&) {
    if (drawn_) menu_.prepareWhenIdle();
}

void TrayIcon::setPicture(GdkPixbuf* pixels) {
    if (scale() == 1) {
        gtk_status_icon_set_from_pixbuf(icon_, pixels);
        return;
    }
    // A pixbuf would be shown at one pixel per logical pixel, blown up and blurred; an
    // icon that GTK loads itself is read at the device's size and drawn one to one.
    gchar* png = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_buffer(pixels, &png, &length, "png", nullptr, nullptr)) {
        gtk_status_icon_set_from_pixbuf(icon_, pixels);
        return;
    }
    GBytes* bytes = g_bytes_new_take(png, length);
    GIcon* icon = g_bytes_icon_new(bytes);
    gtk_status_icon_set_from_gicon(icon_, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
}

// Only a change of the words asks GTK to make a tooltip that shows anew (nothing when none
// shows); the countdown's every second is no change.
void TrayIcon::toolTipChanged() {
    std::string text = toolTip_ ? toolTip_() : std::string();
    if (text == toolTipWords_) return;
    toolTipWords_ = std::move(text);
    gtk_tooltip_trigger_tooltip_query(gdk_screen_get_display(gtk_status_icon_get_screen(icon_)));
}

gboolean TrayIcon::onQueryToolTip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tooltip, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    const std::string text = self->toolTip_ ? self->toolTip_() : std::string();
    self->toolTipWords_ = text;
    if (text.empty()) return FALSE;
    gtk_tooltip_set_text(tooltip, text.c_str());
    return TRUE;
}

// Below (or above) the icon, for the click that is being handled.
void TrayIcon::popup() {
    if (MenuView* view = menu_.opening())
        gtk_menu_popup(view->widget(), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button_, time_);
}

// The tray's size, or whether it holds the icon.
void TrayIcon::sizeChanged() {
    shownKey_.reset();
    draw();
}

// Our menu is made and readied (styles, layout, fonts, the submenu arrow) once the tray has
// drawn the icon, when nothing else is waiting: even the first opening is then as quick as
// later ones. Under a host, which draws the menu itself, it is not.
void TrayIcon::drawn() {
    drawn_ = true;
    menu_.prepareWhenIdle();
}

void TrayIcon::onActivate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    self->button_ = 1;
    self->time_ = gtk_get_current_event_time();
    self->popup();
}

void TrayIcon::onPopupMenu(GtkStatusIcon*, guint button, guint time, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    self->button_ = button;
    self->time_ = time;
    self->popup();
}

gboolean TrayIcon::onSizeChanged(GtkStatusIcon*, gint, gpointer data) {
    static_cast<TrayIcon*>(data)->sizeChanged();
    return TRUE;
}

void TrayIcon::onEmbedded(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    self->sizeChanged();
    if (gtk_status_icon_is_embedded(self->icon_)) self->watchFirstDrawing();
}

// GtkStatusIcon tells nothing of its drawing; its window, which the tray embeds, leads to
// the widget that draws.
void TrayIcon::watchFirstDrawing() {
    if (plug_) return;
    GdkDisplay* display = gdk_display_get_default();
    const guint32 id = gtk_status_icon_get_x11_window_id(icon_);
    GdkWindow* window =
        display && GDK_IS_X11_DISPLAY(display) && id ? gdk_x11_window_lookup_for_display(display, id) : nullptr;
    gpointer widget = nullptr;
    if (window) gdk_window_get_user_data(window, &widget);
    if (!widget || !GTK_IS_WIDGET(widget)) {
        drawn();  // nothing to wait for
        return;
    }
    plug_ = GTK_WIDGET(widget);
    g_object_add_weak_pointer(G_OBJECT(plug_), reinterpret_cast<gpointer*>(&plug_));
    g_signal_connect_after(plug_, "draw", G_CALLBACK(&TrayIcon::onPlugDrawn), this);
}

gboolean TrayIcon::onPlugDrawn(GtkWidget* plug, cairo_t*, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    g_signal_handlers_disconnect_by_data(plug, self);
    g_object_remove_weak_pointer(G_OBJECT(plug), reinterpret_cast<gpointer*>(&self->plug_));
    self->plug_ = nullptr;
    self->drawn();
    return FALSE;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace platform::gtk
