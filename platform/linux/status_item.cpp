// The status item: an indicator exported to a StatusNotifierItem host where there is
// one, else the indicator library's own fall-back, an XEmbed tray icon.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/menu_view.h"
#include "platform/status_bar.h"

namespace platform::gtk {
namespace {

constexpr int kDefaultThickness = 22;

class StatusItemView;

// GtkStatusIcon is deprecated, yet it is GTK 3's only XEmbed tray icon and the one the
// indicator library falls back to; these few calls are all we make on it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
int embeddedSize(GtkStatusIcon* icon) { return gtk_status_icon_is_embedded(icon) ? gtk_status_icon_get_size(icon) : 0; }
void nameTrayIcon(GtkStatusIcon* icon, const char* name) { gtk_status_icon_set_name(icon, name); }
void showOnTray(GtkStatusIcon* icon, GdkPixbuf* pixbuf) { gtk_status_icon_set_from_pixbuf(icon, pixbuf); }
G_GNUC_END_IGNORE_DEPRECATIONS

// The indicator with our own hook on its fall-back: the library still makes the tray
// icon, and we learn of it so that we can draw the icon at the tray's size.
struct ZbIndicator {
    AppIndicator parent;
};
struct ZbIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(ZbIndicator, zb_indicator, APP_INDICATOR_TYPE)

StatusItemView* viewOf(AppIndicator* indicator) {
    return static_cast<StatusItemView*>(g_object_get_data(G_OBJECT(indicator), "zanbaruq-view"));
}

GtkStatusIcon* zbFallback(AppIndicator* indicator);
void zbUnfallback(AppIndicator* indicator, GtkStatusIcon* icon);

void zb_indicator_class_init(ZbIndicatorClass* klass) {
    APP_INDICATOR_CLASS(klass)->fallback = zbFallback;
    APP_INDICATOR_CLASS(klass)->unfallback = zbUnfallback;
}
void zb_indicator_init(ZbIndicator*) {}

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

bool samePixels(GdkPixbuf* a, GdkPixbuf* b) {
    if (!a || !b) return false;
    if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) || gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_rowstride(a) != gdk_pixbuf_get_rowstride(b) || gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    gsize la = 0, lb = 0;
    const guint8* pa = gdk_pixbuf_read_pixels(a);
    const guint8* pb = gdk_pixbuf_read_pixels(b);
    la = gdk_pixbuf_get_byte_length(a);
    lb = gdk_pixbuf_get_byte_length(b);
    return la == lb && std::memcmp(pa, pb, la) == 0;
}

// The image file at `side` pixels; its double-size twin "<name>@2x" is the better source
// when the tray wants more pixels than the file has.
Pixbuf loadIcon(const std::string& path, int side) {
    std::string source = path;
    int width = 0, height = 0;
    if (gdk_pixbuf_get_file_info(path.c_str(), &width, &height) && side > width) {
        auto dot = path.rfind('.');
        auto slash = path.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            std::string twin = path.substr(0, dot) + "@2x" + path.substr(dot);
            if (g_file_test(twin.c_str(), G_FILE_TEST_IS_REGULAR)) source = twin;
        }
    }
    Pixbuf pixbuf(gdk_pixbuf_new_from_file_at_scale(source.c_str(), side, side, TRUE, nullptr));
    if (!pixbuf && source != path) pixbuf.reset(gdk_pixbuf_new_from_file_at_scale(path.c_str(), side, side, TRUE, nullptr));
    if (pixbuf && !gdk_pixbuf_get_has_alpha(pixbuf.get())) pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
    return pixbuf;
}

void applyAlpha(GdkPixbuf* pixbuf, double alpha) {
    if (!pixbuf || alpha >= 1.0 || !gdk_pixbuf_get_has_alpha(pixbuf)) return;
    alpha = std::isnan(alpha) ? 1.0 : std::max(0.0, alpha);
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), n = gdk_pixbuf_get_n_channels(pixbuf);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guint8* a = pixels + y * stride + x * n + 3;
            *a = static_cast<guint8>(std::lround(*a * alpha));
        }
}

// Trays show pictures only: the title is drawn into one, in the theme's text colour.
Pixbuf renderTitle(const std::string& title, int side) {
    if (title.empty() || side <= 0) return nullptr;
    // A label inside a window takes the theme's text colour; alone it would get CSS's initial white.
    GdkRGBA colour{0.2, 0.2, 0.2, 1.0};
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &colour);
    gtk_widget_destroy(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, side * 0.75 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, title.c_str(), static_cast<int>(title.size()));
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Wider titles shrink to fit; the ink, not the line box, is centred.
    double scale = ink.width > side ? double(side) / ink.width : 1.0;
    cairo_translate(cr, side / 2.0, side / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
    gdk_cairo_set_source_rgba(cr, &colour);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Pixbuf pixbuf(gdk_pixbuf_get_from_surface(surface, 0, 0, side, side));
    cairo_surface_destroy(surface);
    return pixbuf;
}

// A folder of our own for drawn titles, which a StatusNotifierItem host can only get as
// files; removed when the program ends.
class ScratchFolder {
public:
    ~ScratchFolder() { removeAll(); }
    std::string write(GdkPixbuf* pixbuf, const std::string& name) {
        if (path_.empty()) {
            gchar* dir = g_dir_make_tmp("zanbaruq-XXXXXX", nullptr);
            if (!dir) return {};
            path_ = dir;
            g_free(dir);
        }
        std::string file = path_ + "/" + name + ".png";
        if (g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return file;
        if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) return {};
        files_.push_back(file);
        return file;
    }
    void removeAll() {
        for (const auto& f : files_) g_unlink(f.c_str());
        files_.clear();
        if (!path_.empty()) g_rmdir(path_.c_str());
        path_.clear();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

class StatusItemView {
public:
    explicit StatusItemView(std::shared_ptr<StatusItem> item) : item_(std::move(item)) {
        indicator_ = APP_INDICATOR(g_object_new(zb_indicator_get_type(), "id", "zanbaruq", "category", "ApplicationStatus",
                                                "icon-name", "", nullptr));
        g_object_set_data(G_OBJECT(indicator_), "zanbaruq-view", this);
        app_indicator_set_title(indicator_, "Zanbaruq");
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        item_->setObserver([this] { renderMenu(); });
        if (const auto& button = item_->button()) button->setObserver([this] { renderIcon(); });
        addModalListener([this](bool modal) {
            if (menu_) menu_->setSensitive(!modal);
        });
    }

    int traySize() const {
        return fallback_ ? embeddedSize(fallback_) : 0;
    }

    void adoptFallback(GtkStatusIcon* icon) {
        fallback_ = icon;
        g_object_ref(fallback_);
        g_signal_connect(fallback_, "size-changed", G_CALLBACK(&StatusItemView::onSizeChanged), this);
        g_signal_connect(fallback_, "notify::embedded", G_CALLBACK(&StatusItemView::onEmbedded), this);
        nameTrayIcon(fallback_, "zanbaruq");
        shown_.reset();
        drawOnTray();
    }

    void dropFallback(GtkStatusIcon* icon) {
        if (icon != fallback_ || !fallback_) return;
        g_signal_handlers_disconnect_by_data(fallback_, this);
        g_object_unref(fallback_);
        fallback_ = nullptr;
        shown_.reset();
    }

private:
    double thickness() const {
        int size = traySize();
        return size > 0 ? size : kDefaultThickness;
    }

    void renderMenu() {
        const auto& model = item_->menu();
        if (menu_ && menu_->model() == model) return;
        menu_.reset();
        if (!model) return;
        menu_ = MenuView::createRoot(model);
        menu_->setSensitive(!modalActive());
        app_indicator_set_menu(indicator_, menu_->widget());
        // A host draws the exported menu itself; it should at least know its direction.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(indicator_), "dbus-menu-server")) {
            DbusmenuServer* server = nullptr;
            g_object_get(indicator_, "dbus-menu-server", &server, nullptr);
            if (server) {
                dbusmenu_server_set_text_direction(
                    server, menu_->rightToLeft() ? DBUSMENU_TEXT_DIRECTION_RTL : DBUSMENU_TEXT_DIRECTION_LTR);
                g_object_unref(server);
            }
        }
    }

    void renderIcon() {
        const auto& button = item_->button();
        if (!button) return;
        if (button->image() != image_) {
            image_ = button->image();
            // Sized against the bar as it was; should the tray change size, keep the margin.
            thicknessAtImage_ = thickness();
        }
        std::string icon;
        if (image_) {
            icon = image_->path();
        } else if (!button->title().empty()) {
            if (Pixbuf drawn = renderTitle(button->title(), kDefaultThickness - 3)) {
                gchar* name = g_compute_checksum_for_string(G_CHECKSUM_SHA1, button->title().c_str(), -1);
                icon = scratch().write(drawn.get(), name);
                g_free(name);
            }
        }
        if (icon != indicatorIcon_) {
            indicatorIcon_ = icon;
            // The library redraws its tray icon from this name: ours must follow.
            shown_.reset();
            app_indicator_set_icon_full(indicator_, icon.c_str(), "Zanbaruq");
        }
        app_indicator_set_status(indicator_, icon.empty() ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
        drawOnTray();
    }

    // On the XEmbed tray the icon is ours to draw, at the tray's size less the margin.
    void drawOnTray() {
        const auto& button = item_->button();
        if (!fallback_ || !button) return;
        Pixbuf pixbuf;
        if (image_) {
            double side = image_->size().width + (thickness() - thicknessAtImage_);
            int px = static_cast<int>(std::lround(std::clamp(std::isfinite(side) ? side : 1.0, 1.0, 512.0)));
            pixbuf = loadIcon(image_->path(), px);
        } else {
            pixbuf = renderTitle(button->title(), static_cast<int>(thickness()));
        }
        if (!pixbuf) return;
        applyAlpha(pixbuf.get(), button->alphaValue());
        // The countdown refreshes every second; the tray is only told when the picture changes.
        if (samePixels(pixbuf.get(), shown_.get())) return;
        showOnTray(fallback_, pixbuf.get());
        shown_ = std::move(pixbuf);
    }

    static gboolean onSizeChanged(GtkStatusIcon*, gint, gpointer data) {
        auto* self = static_cast<StatusItemView*>(data);
        self->shown_.reset();
        self->drawOnTray();
        return TRUE;
    }
    static void onEmbedded(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<StatusItemView*>(data);
        self->shown_.reset();
        self->drawOnTray();
    }

    std::shared_ptr<StatusItem> item_;
    AppIndicator* indicator_ = nullptr;
    GtkStatusIcon* fallback_ = nullptr;
    std::unique_ptr<MenuView> menu_;
    std::shared_ptr<Image> image_;
    double thicknessAtImage_ = kDefaultThickness;
    std::string indicatorIcon_;
    Pixbuf shown_;
};

GtkStatusIcon* zbFallback(AppIndicator* indicator) {
    GtkStatusIcon* icon = APP_INDICATOR_CLASS(zb_indicator_parent_class)->fallback(indicator);
    if (icon)
        if (auto* view = viewOf(indicator)) view->adoptFallback(icon);
    return icon;
}

void zbUnfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    if (auto* view = viewOf(indicator)) view->dropFallback(icon);
    APP_INDICATOR_CLASS(zb_indicator_parent_class)->unfallback(indicator, icon);
}

std::vector<std::unique_ptr<StatusItemView>>& views() {
    static std::vector<std::unique_ptr<StatusItemView>> all;
    return all;
}

class TrayStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override {
        auto item = std::make_shared<StatusItem>(length, std::make_shared<StatusBarButton>());
        views().push_back(std::make_unique<StatusItemView>(item));
        return item;
    }
    double thickness() const override {
        int size = trayIconSize();
        return size > 0 ? size : kDefaultThickness;
    }
};

}  // namespace

int trayIconSize() {
    for (const auto& v : views())
        if (int size = v->traySize(); size > 0) return size;
    return 0;
}

void removeScratchFiles() { scratch().removeAll(); }

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<StatusBar> StatusBar::systemStatusBar() {
    static auto bar = std::make_shared<gtk::TrayStatusBar>();
    return bar;
}

}  // namespace platform
