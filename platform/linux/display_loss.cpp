// On X11 the connection's end reaches Xlib's I/O error handler, which must not return
// (Xlib ends the process after it); GDK's display also says "closed". On Wayland GDK ends
// the process at once (_exit) when the compositor goes away, right after it says so in a
// message: that message is the one moment left for the orderly end. GDK logs in the
// structured form, so only a log writer sees it.
#include "platform/linux/display_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::gtk {
namespace {

bool gLost = false;
bool gWatchWaylandLoss = false;
XIOErrorHandler gPreviousIOError = nullptr;

std::function<void()>& lostHandler() {
    static std::function<void()> handler;
    return handler;
}

void lose() {
    gLost = true;
    if (lostHandler()) lostHandler()();
}

int onIOError(Display* display) {
    lose();
    if (gPreviousIOError) return gPreviousIOError(display);
    std::_Exit(1);
}

void onDisplayClosed(GdkDisplay*, gboolean, gpointer) {
    lose();
}

GLogWriterOutput onLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    static constexpr const char* kConnectionLost[] = {"Error reading events from display",
                                                      "Lost connection to Wayland compositor", "Error flushing display",
                                                      "dispatching to Wayland display"};
    const char* domain = nullptr;
    const char* message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0)
            domain = static_cast<const char*>(fields[i].value);
        if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
            message = static_cast<const char*>(fields[i].value);
    }
    if (gWatchWaylandLoss && domain && message && std::strcmp(domain, "Gdk") == 0) {
        for (const char* lost : kConnectionLost) {
            if (std::strstr(message, lost)) {
                lose();
                break;
            }
        }
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void watchForDisplayLoss(std::function<void()> lost) {
    lostHandler() = std::move(lost);
    g_log_set_writer_func(onLog, nullptr, nullptr);
}

void watchOpenDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    g_signal_connect(display, "closed", G_CALLBACK(onDisplayClosed), nullptr);
    if (GDK_IS_X11_DISPLAY(display)) gPreviousIOError = XSetIOErrorHandler(onIOError);
    gWatchWaylandLoss = GDK_IS_WAYLAND_DISPLAY(display);
}

bool displayLost() {
    return gLost;
}

}  // namespace platform::gtk
