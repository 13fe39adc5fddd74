#include "platform/linux/notices.h"

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "platform/app_name.h"
#include "platform/image.h"
#include "platform/linux/no_icon_words.h"
#include "platform/linux/texts.h"
#include "platform/notice.h"

namespace platform::gtk {
namespace {

// Long enough for a host or a tray that starts with the session to take the icon.
constexpr guint kGraceSeconds = 5;
constexpr int kCallTimeoutMs = 2000;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

struct Notice {
    std::string summary;
    std::string body;
    // For standard error where the locale is not Arabic; empty where there are no such words.
    NoticeWords english;
};

Notice noIconNotice() {
    const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
    const NoticeWords arabic = noIconWords(desktops, true);
    return {arabic.summary, arabic.body, noIconWords(desktops, false)};
}

std::string iconUri() {
    const auto path = Bundle::mainBundle()->pathForResource("menubar", "png");
    if (!path) return {};
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

GVariant* notifyParameters(const Notice& notice) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("zanbaruq"));
    return g_variant_new("(susssasa{sv}i)", platform::kAppName, 0u, iconUri().c_str(), notice.summary.c_str(),
                         notice.body.c_str(), &actions, &hints, -1);
}

// Where no notification service runs: one line, so that a terminal or a log has it.
void printInstead(const Notice& notice) {
    const bool english = !notice.english.summary.empty() && !arabicMessages();
    std::string line = "zanbaruq: " + (english ? notice.english.summary : notice.summary) + ". " +
                       (english ? notice.english.body : notice.body);
    for (char& c : line)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
}

void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
    Notice* notice = static_cast<Notice*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply) {
        g_variant_unref(reply);
    } else {
        printInstead(*notice);
    }
    delete notice;
}

void tellSoon(Notice notice) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        printInstead(notice);
        return;
    }
    auto* pending = new Notice(std::move(notice));
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", notifyParameters(*pending), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, onNotified, pending);
    g_object_unref(bus);
}

bool nameOwned(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// An XEmbed tray on the X display, if there is an X display.
bool xTrayPresent() {
    if (!g_getenv("DISPLAY")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const bool present = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
    XCloseDisplay(display);
    return present;
}

gboolean checkIcon(gpointer data) {
    auto* shown = static_cast<std::function<bool()>*>(data);
    if (!(*shown)()) tellSoon(noIconNotice());
    return G_SOURCE_REMOVE;
}

void dropCheck(gpointer data) {
    delete static_cast<std::function<bool()>*>(data);
}

}  // namespace

void watchForMissingIcon(std::function<bool()> shown) {
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kGraceSeconds, checkIcon,
                               new std::function<bool()>(std::move(shown)), dropCheck);
}

}  // namespace platform::gtk

namespace platform {

// Without waiting for the notification service; a line on stderr where there is none.
void showNotice(const std::string& title, const std::string& body) {
    gtk::tellSoon({title, body, {}});
}

}  // namespace platform

namespace platform::gtk {

void tellAlreadyRunning() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const bool hostPresent = (bus && nameOwned(bus, kWatcherName)) || xTrayPresent();
    Notice notice{texts::kAlreadyRunningSummary,
                  texts::kAlreadyRunningBody,
                  {texts::kAlreadyRunningSummaryEnglish, texts::kAlreadyRunningBodyEnglish}};
    if (!hostPresent) {
        const Notice missing = noIconNotice();
        notice.body = missing.body;
        notice.english.body = missing.english.body;
    }
    GVariant* reply = bus ? g_dbus_connection_call_sync(
                                bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "Notify", notifyParameters(notice),
                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr)
                          : nullptr;
    if (reply) {
        g_variant_unref(reply);
    } else {
        printInstead(notice);
    }
    if (bus) g_object_unref(bus);
}

}  // namespace platform::gtk
