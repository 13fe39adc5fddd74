// The floor for a countdown tick: the least a GTK 3 tray program does for one. A tray icon
// (GtkStatusIcon) with a one-entry menu whose label shows a countdown, rewritten once a
// second. scripts/measure-linux runs it beside the program and compares their CPU.
//   zb_floor_tray [--hold-mb N] [--rich-menu]
// With --hold-mb it also holds N MiB of memory, touched once and never again: on some
// machines (virtual ones here) a wake-up costs more the more memory the process holds, so a
// floor of the program's size tells what its size costs from what it does at each tick.
// With --rich-menu the menu reads right to left and also has the kinds of entries the program
// has (a checked entry with an emoji, a submenu): what any GTK 3 tray program holds once such
// a menu has been drawn. Its icon is green, to be told from the bare floor's.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSeconds = 3 * 60 * 60;
constexpr const char* kFormat = "لن أنام إلا بعد %d:%02d";

struct Floor {
    GtkWidget* menu = nullptr;
    GtkWidget* entry = nullptr;
    gint64 deadline = 0;
};

gboolean tick(gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    const gint64 left = (floor->deadline - g_get_monotonic_time()) / G_USEC_PER_SEC;
    const int whole = left > 0 ? static_cast<int>(left) : 0;
    char text[128];
    std::snprintf(text, sizeof text, kFormat, whole / 60, whole % 60);
    gtk_menu_item_set_label(GTK_MENU_ITEM(floor->entry), text);
    return G_SOURCE_CONTINUE;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    gtk_menu_popup(GTK_MENU(floor->menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

void activate(GtkStatusIcon* icon, gpointer data) {
    popup(icon, 1, gtk_get_current_event_time(), data);
}
G_GNUC_END_IGNORE_DEPRECATIONS

// A plain square, so that the tray shows something.
GdkPixbuf* picture(guint32 colour) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 22, 22);
    gdk_pixbuf_fill(pixbuf, colour);
    return pixbuf;
}

void addRichEntries(GtkWidget* menu) {
    GtkWidget* checked = gtk_check_menu_item_new_with_label("النوم ما خِلق لعيون الذيابة 🐺");
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(checked), TRUE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), checked);
    GtkWidget* more = gtk_menu_item_new_with_label("مدة");
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(submenu), gtk_menu_item_new_with_label("ربع ساعة"));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(more), submenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), more);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::vector<char> held;
    bool rich = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold-mb") == 0 && i + 1 < argc) {
            // Filled, so every page is resident rather than merely reserved.
            held.assign(static_cast<std::size_t>(std::strtoul(argv[++i], nullptr, 10)) << 20, 1);
        } else if (std::strcmp(argv[i], "--rich-menu") == 0) {
            rich = true;
        } else {
            std::fprintf(stderr, "usage: %s [--hold-mb N] [--rich-menu]\n", argv[0]);
            return 2;
        }
    }
    if (rich) gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    Floor floor;
    floor.deadline = g_get_monotonic_time() + gint64(kSeconds) * G_USEC_PER_SEC;
    floor.menu = gtk_menu_new();
    floor.entry = gtk_menu_item_new_with_label("");
    gtk_menu_shell_append(GTK_MENU_SHELL(floor.menu), floor.entry);
    if (rich) addRichEntries(floor.menu);
    gtk_widget_show_all(floor.menu);
    tick(&floor);

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = picture(rich ? 0x20A040FF : 0xC06020FF);
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_name(icon, "zb-floor");
    g_signal_connect(icon, "activate", G_CALLBACK(activate), &floor);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(popup), &floor);
    G_GNUC_END_IGNORE_DEPRECATIONS

    g_timeout_add(1000, tick, &floor);
    gtk_main();
    return 0;
}
