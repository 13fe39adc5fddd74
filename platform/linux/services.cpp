// Images, fonts, the alert and the web browser.
#include <gtk/gtk.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/alert.h"
#include "platform/attributed_string.h"
#include "platform/image.h"
#include "platform/linux/file_cache.h"
#include "platform/wait_state.h"
#include "platform/workspace.h"

namespace platform {
namespace {

void mirror(GtkWidget* widget, gpointer) {
    gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), mirror, nullptr);
}

class BrowserWorkspace final : public Workspace {
public:
    bool openURL(const std::string& url) override {
        GdkDisplay* display = gdk_display_get_default();
        GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
        const bool ok =
            g_app_info_launch_default_for_uri(url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr);
        if (context) g_object_unref(context);
        return ok;
    }
};

}  // namespace

namespace {

double smallSizeForName(const char* name) {
    double base = 10.0;
    if (name) {
        PangoFontDescription* font = pango_font_description_from_string(name);
        int size = pango_font_description_get_size(font);
        if (size > 0 && !pango_font_description_get_size_is_absolute(font)) base = double(size) / PANGO_SCALE;
        pango_font_description_free(font);
    }
    return std::round(base * 0.85 * 2.0) / 2.0;
}

double smallSizeFor(GtkSettings* settings) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    const double size = smallSizeForName(name);
    g_free(name);
    return size;
}

}  // namespace

double Font::smallSystemFontSize() {
    // macOS's small system font is about 0.85 of its menu font; here 0.85 of the desktop's
    // font. A desktop's settings service (XSETTINGS, or Wayland's) has it without GtkSettings,
    // which GTK makes by loading and parsing the whole theme: most of a start's work, and
    // otherwise done before a host's icon. Its answer is what GtkSettings would take first.
    // Asked for at every refresh: worked out again only when the font changes.
    if (GdkScreen* screen = gdk_screen_get_default()) {
        static std::string toldName;
        static double toldSize = 0;
        GValue name = G_VALUE_INIT;
        g_value_init(&name, G_TYPE_STRING);
        const char* told = gdk_screen_get_setting(screen, "gtk-font-name", &name) ? g_value_get_string(&name) : nullptr;
        const bool fromService = told != nullptr;
        if (fromService && (toldSize == 0 || toldName != told)) {
            toldName = told;
            toldSize = smallSizeForName(told);
        }
        g_value_unset(&name);
        if (fromService) return toldSize;
    }
    static double known = 0;
    GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr;
    if (!settings) return smallSizeForName(nullptr);
    static GtkSettings* watched = nullptr;
    if (watched != settings) {
        watched = settings;
        g_signal_connect(settings, "notify::gtk-font-name",
                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { known = 0; }), nullptr);
        known = 0;
    }
    if (known == 0) known = smallSizeFor(settings);
    return known;
}

std::shared_ptr<Image> Image::initWithContentsOfFile(const std::string& path) {
    // The refresh reads the icon every second of a countdown: an unchanged, settled file is
    // the same picture, and is not decoded again.
    using Decoded = std::optional<Size>;  // nothing: not an image
    static xdg::FileCache<Decoded> decoded([](const std::string& file) {
        // Stamped before the decoding: a file replaced meanwhile has another stamp next time.
        const auto stamp = xdg::fileStamp(file);
        // Decoded whole: a file with a good header but broken data is no image either.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        Decoded size;
        if (pixbuf) {
            size = Size{double(gdk_pixbuf_get_width(pixbuf)), double(gdk_pixbuf_get_height(pixbuf))};
            g_object_unref(pixbuf);
        }
        return xdg::FileCache<Decoded>::Made{size, stamp};
    });
    const Decoded size = decoded.get(path);
    if (!size) return nullptr;
    return std::make_shared<Image>(path, *size);
}

long Alert::runModal() {
    constexpr long kFirstButton = 1000;
    if (!gdk_display_get_default()) return kFirstButton;
    WaitScope waiting;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                               messageText().c_str());
    if (!informativeText().empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informativeText().c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), messageText().c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    mirror(dialog, nullptr);
    // A quit request does not wait for the user to read the alert.
    const int listener =
        waitState().addQuitListener([dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
    if (!waitState().quitPending()) gtk_dialog_run(GTK_DIALOG(dialog));
    waitState().removeQuitListener(listener);
    gtk_widget_destroy(dialog);
    return kFirstButton;
}

std::shared_ptr<Workspace> Workspace::sharedWorkspace() {
    static auto workspace = std::make_shared<BrowserWorkspace>();
    return workspace;
}

}  // namespace platform
