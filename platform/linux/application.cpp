// The application: GTK's main loop, the orderly end on signals and at the end of the
// session, and the waits for tools during which the loop keeps turning.
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/linux/backend.h"
#include "platform/linux/notices.h"
#include "platform/linux/small_file.h"
#include "platform/main_thread_wait.h"

namespace platform::gtk {
namespace {

int gModalDepth = 0;
bool gTerminateWhenFree = false;
bool gDisplayLost = false;
bool gWatchWaylandLoss = false;

std::vector<std::function<void(bool)>>& modalListeners() {
    static std::vector<std::function<void(bool)>> listeners;
    return listeners;
}

std::map<int, std::function<void()>>& quitListeners() {
    static std::map<int, std::function<void()>> listeners;
    return listeners;
}

// One instance per user. A second one would find the sleep-disable setting that the
// first switched on for lid-closed mode, and its launch would switch it off behind the
// first one's back; two icons would also fight over one keep-awake. The lock lives as
// long as the process (close-on-exec, so no child keeps it) and goes with it however it ends.
bool anotherInstanceRuns() {
    const std::string path = std::string(g_get_user_runtime_dir()) + "/zanbaruq.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;  // no place for a lock: better two instances than none
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

gboolean terminateLater(gpointer) {
    Application::sharedApplication()->terminate(nullptr);
    return G_SOURCE_REMOVE;
}

class GtkApplicationObject final : public Application {
public:
    void run() override {
        g_set_prgname("zanbaruq");
        g_set_application_name("زنبروق");
        // The first instance's icon is already in the tray: nothing to do.
        if (anotherInstanceRuns()) {
            tellAlreadyRunning();
            std::exit(0);
        }
        // Set before anything is logged: the writer can be set once only.
        g_log_set_writer_func(&GtkApplicationObject::onLog, this, nullptr);
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "zanbaruq: cannot open the display\n");
            std::exit(1);
        }
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, &GtkApplicationObject::onSignal, this);
        watchDisplay();
        stampsPerTurn_.emplace();
        g_idle_add(&GtkApplicationObject::launch, this);
        gtk_main();
    }

    void terminate(const void*) override {
        if (terminating_) return;
        if (modalActive()) {
            // Inside a wait: an alert is dismissed and a query given up at once; a change the
            // user is being asked about finishes first. Then the program ends.
            gTerminateWhenFree = true;
            auto listeners = quitListeners();
            for (auto& [id, listener] : listeners) listener();
            g_main_context_wakeup(nullptr);
            return;
        }
        terminating_ = true;
        if (auto d = delegate()) d->applicationWillTerminate({});
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    // The display connection is gone (the session ended): run the termination sequence
    // without the display, then let GDK end the process as it does.
    void displayLost() {
        gDisplayLost = true;
        gTerminateWhenFree = false;
        gModalDepth = 0;
        if (terminating_) return;
        terminating_ = true;
        if (auto d = delegate()) d->applicationWillTerminate({});
    }

private:
    static gboolean launch(gpointer data) {
        auto* self = static_cast<GtkApplicationObject*>(data);
        if (auto d = self->delegate()) d->applicationDidFinishLaunching({});
        return G_SOURCE_REMOVE;
    }

    static gboolean onSignal(gpointer data) {
        static_cast<GtkApplicationObject*>(data)->terminate(nullptr);
        return G_SOURCE_CONTINUE;
    }

    static int onIOError(Display* display) {
        if (auto app = std::dynamic_pointer_cast<GtkApplicationObject>(Application::sharedApplication()))
            app->displayLost();
        if (previousIOError()) return previousIOError()(display);
        std::_Exit(1);
    }

    static XIOErrorHandler& previousIOError() {
        static XIOErrorHandler handler = nullptr;
        return handler;
    }

    static void onDisplayClosed(GdkDisplay*, gboolean, gpointer data) {
        static_cast<GtkApplicationObject*>(data)->displayLost();
    }

    // GDK ends the process at once (_exit) when the Wayland compositor goes away, right after
    // it says so in a message: that message is the one moment left for the orderly end. GDK
    // logs in the structured form, so only a log writer sees it.
    static GLogWriterOutput onLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
        static constexpr const char* kConnectionLost[] = {"Error reading events from display",
                                                          "Lost connection to Wayland compositor",
                                                          "Error flushing display", "dispatching to Wayland display"};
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
                    static_cast<GtkApplicationObject*>(data)->displayLost();
                    break;
                }
            }
        }
        return g_log_writer_default(level, fields, count, nullptr);
    }

    void watchDisplay() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        g_signal_connect(display, "closed", G_CALLBACK(&GtkApplicationObject::onDisplayClosed), this);
        if (GDK_IS_X11_DISPLAY(display)) previousIOError() = XSetIOErrorHandler(&GtkApplicationObject::onIOError);
        gWatchWaylandLoss = GDK_IS_WAYLAND_DISPLAY(display);
    }

    bool terminating_ = false;
    std::optional<gtk::StampsPerTurn> stampsPerTurn_;
};

}  // namespace

bool modalActive() {
    return gModalDepth > 0;
}

bool quitPending() {
    return gTerminateWhenFree;
}

int addQuitListener(std::function<void()> listener) {
    static int next = 0;
    quitListeners().emplace(++next, std::move(listener));
    return next;
}

void removeQuitListener(int id) {
    quitListeners().erase(id);
}

ModalScope::ModalScope() {
    if (gModalDepth++ == 0)
        for (auto& l : modalListeners()) l(true);
}

ModalScope::~ModalScope() {
    if (gModalDepth == 0) return;  // the display went away meanwhile
    if (--gModalDepth > 0) return;
    for (auto& l : modalListeners()) l(false);
    if (gTerminateWhenFree) {
        gTerminateWhenFree = false;
        // After the action that waited has finished, not in its middle.
        g_idle_add_full(G_PRIORITY_HIGH, terminateLater, nullptr, nullptr);
    }
}

void addModalListener(std::function<void(bool)> listener) {
    modalListeners().push_back(std::move(listener));
}

}  // namespace platform::gtk

namespace platform {
namespace {
gboolean wakeOnly(gpointer) {
    return G_SOURCE_REMOVE;
}
}  // namespace

// Waiting for a tool (the password dialog may be up for a while): timers, exit notices,
// redraws and signals go on, while the menu is greyed. The facility wakes the loop when
// something changes, so nothing polls.
bool waitOnMainThread(const std::function<bool()>& done, WaitDeadline deadline) {
    using Clock = std::chrono::steady_clock;
    if (gtk::gDisplayLost) {
        // The display is gone and with it the loop's events: wait plainly.
        while (!done()) {
            if (deadline && Clock::now() >= *deadline) return false;
            g_usleep(10 * 1000);
        }
        return true;
    }
    gtk::ModalScope scope;
    GSource* alarm = nullptr;
    if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        alarm = g_timeout_source_new(static_cast<guint>(std::clamp<long long>(left, 0, G_MAXUINT)));
        g_source_set_callback(alarm, wakeOnly, nullptr, nullptr);
        g_source_attach(alarm, nullptr);
    }
    bool finished = false;
    for (;;) {
        if (done()) {
            finished = true;
            break;
        }
        if (deadline && (Clock::now() >= *deadline || gtk::quitPending())) break;
        g_main_context_iteration(nullptr, TRUE);
    }
    if (alarm) {
        g_source_destroy(alarm);
        g_source_unref(alarm);
    }
    return finished;
}

// Thread-safe; a wake-up that comes before the loop blocks is kept for it.
void wakeMainThread() {
    g_main_context_wakeup(nullptr);
}

std::shared_ptr<Application> Application::sharedApplication() {
    static auto app = std::make_shared<gtk::GtkApplicationObject>();
    return app;
}

}  // namespace platform
