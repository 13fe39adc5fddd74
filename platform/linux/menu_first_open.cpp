// The menu's first opening, done ahead of it: sized, laid out, its drawings loaded and its
// entries drawn once, and on X shown once where no screen is, so that the person's first
// opening costs little more than a later one.
#include <gdk/gdkx.h>

#include <algorithm>

#include "platform/linux/menu_view.h"

namespace platform::gtk {

void MenuView::prepare() {
    if (gtk_widget_get_visible(menu_)) return;  // open already: nothing left to prepare
    bringUpToDate();
    // Sized and allocated as the popup will be: the opening finds every entry laid out at the
    // menu's width and asks for nothing again. A hidden menu measures as nothing, so it counts
    // as shown for the while. Not realised: GTK would place the popup by the size its window
    // had then.
    GtkWidget* popup = gtk_widget_get_toplevel(menu_);
    gtk_widget_set_visible(menu_, TRUE);
    const GtkRequisition size = allocatePopup();
    drawEntries(size);
    if (rehearse(popup, size)) return;  // the menu is hidden again once that is over
    gtk_widget_set_visible(menu_, FALSE);
}

// GTK delivers the styles it has worked out to the widgets only when their window is shown,
// and every entry then measures and shapes its words again: a first opening would do that
// and make the popup's X window. Shown once where no screen is, the real first opening is
// left with little more than a second one's work. Only X puts a popup window where it is told.
bool MenuView::rehearse(GtkWidget* popup, const GtkRequisition& size) {
    if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(popup))) return false;
    // X11 places every screen at or right of and below the origin (and in 16 bits).
    gtk_window_move(GTK_WINDOW(popup), -size.width - 64, -size.height - 64);
    rehearsal_ = g_signal_connect_after(popup, "map-event", G_CALLBACK(&MenuView::onRehearsalMapped), this);
    gtk_widget_show(popup);
    return true;
}

// Hidden once X has mapped it: hidden at once, in the same turn, the next opening came out
// where this showing had put it, off-screen.
gboolean MenuView::onRehearsalMapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MenuView*>(data);
    // Opened meanwhile (GTK moves the shown window into place, as tried): it stays.
    self->endRehearsal(!gtk_widget_has_grab(self->menu_));
    return FALSE;
}

void MenuView::endRehearsal(bool hide) {
    if (!rehearsal_) return;
    GtkWidget* popup = gtk_widget_get_toplevel(menu_);
    g_signal_handler_disconnect(popup, rehearsal_);
    rehearsal_ = 0;
    if (!hide) return;
    gtk_widget_hide(popup);
    gtk_widget_set_visible(menu_, FALSE);
}

void MenuView::drawEntries(const GtkRequisition& size) {
    GdkWindow* window = gdk_screen_get_root_window(gtk_widget_get_screen(menu_));
    if (!window) return;
    warmDrawings();
    // Each entry is drawn once, as itself, on a surface of the kind the menu draws on: the
    // theme's recoloured check mark made for the entry's own style (a mark made for any other
    // style is made again), the glyphs rasterised and handed to the display server.
    cairo_surface_t* surface = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA,
                                                                 std::max(size.width, 1), std::max(size.height, 1));
    cairo_t* cr = cairo_create(surface);
    for (auto& e : entries_) {
        if (e->model->isSeparatorItem()) continue;
        gtk_widget_draw(e->widget, cr);
        // Not shown yet, the entry draws none of its children: its words are drawn here.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(e->widget));
        if (GTK_IS_LABEL(label)) pango_cairo_show_layout(cr, gtk_label_get_layout(GTK_LABEL(label)));
        if (GTK_IS_ACCEL_LABEL(label) && e->accelKey) {
            gchar* keys = gtk_accelerator_get_label(e->accelKey, e->accelMods);
            PangoLayout* layout = gtk_widget_create_pango_layout(label, keys);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
            g_free(keys);
        }
        if (e->submenu) {
            drawArrow(e->widget, cr);
            e->submenu->prepare();
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The theme draws check marks and arrows from SVG drawings: the renderer that reads them is
// loaded here, not at the first opening.
void MenuView::warmDrawings() {
    static constexpr char kDrawing[] = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return;
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kDrawing), sizeof kDrawing - 1, nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
}

// The arrow of a submenu's entry, drawn through a style of the same place in the menu: the
// theme's drawing for it is then looked up and its file read.
void MenuView::drawArrow(GtkWidget* item, cairo_t* cr) {
    GtkStyleContext* itemStyle = gtk_widget_get_style_context(item);
    GtkWidgetPath* path = gtk_widget_path_copy(gtk_style_context_get_path(itemStyle));
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, "arrow");
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_path(style, path);
    gtk_style_context_set_parent(style, itemStyle);
    gtk_style_context_set_screen(style, gtk_widget_get_screen(item));
    gtk_style_context_set_scale(style, gtk_widget_get_scale_factor(item));
    // Shown, the menu's window may be in the foreground or not: either way is made.
    const auto base = GtkStateFlags(gtk_style_context_get_state(itemStyle) & ~GTK_STATE_FLAG_BACKDROP);
    for (GtkStateFlags flags : {base, GtkStateFlags(base | GTK_STATE_FLAG_BACKDROP)}) {
        gtk_style_context_set_state(style, flags);
        gint width = 16, height = 16;
        gtk_style_context_get(style, flags, "min-width", &width, "min-height", &height, nullptr);
        gtk_render_arrow(style, cr, G_PI / 2, 0, 0, std::max(std::min(width, height), 1));
    }
    g_object_unref(style);
    gtk_widget_path_unref(path);
}

}  // namespace platform::gtk
