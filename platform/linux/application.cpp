// The application: GTK's main loop, the orderly end on signals and at the end of the
// session, and the waits for tools during which the loop keeps turning.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <vector>

#include "platform/application.h"
#include "platform/linux/backend.h"
#include "platform/posix/posix_process.h"

namespace platform::gtk {
namespace {

int gModalDepth = 0;
bool gTerminateWhenFree = false;
bool gDisplayLost = false;

std::vector<std::function<void(bool)>>& modalListeners() {
    static std::vector<std::function<void(bool)>> listeners;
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

// Waiting for a tool (the password dialog may be up for a while): timers, exit notices
// and redraws go on. The tool's end wakes the loop (see setExitWakeup), so nothing polls.
void waitTurningLoop(const std::function<bool()>& done) {
    if (gDisplayLost) {
        while (!done()) g_usleep(10 * 1000);
        return;
    }
    ModalScope scope;
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

class GtkApplicationObject final : public Application {
public:
    void run() override {
        g_set_prgname("zanbaruq");
        g_set_application_name("Zanbaruq");
        // The first instance's icon is already in the tray: nothing to do.
        if (anotherInstanceRuns()) std::exit(0);
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "zanbaruq: cannot open the display\n");
            std::exit(1);
        }
        posix::setWaitHook(waitTurningLoop);
        // Thread-safe; a wake-up that comes before the loop blocks is kept for it.
        posix::setExitWakeup([] { g_main_context_wakeup(nullptr); });
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, &GtkApplicationObject::onSignal, this);
        watchDisplay();
        g_idle_add(&GtkApplicationObject::launch, this);
        gtk_main();
        removeScratchFiles();
    }

    void terminate(const void*) override {
        if (terminating_) return;
        if (modalActive()) {
            // Inside an action's wait: the action finishes first, then the program ends.
            gTerminateWhenFree = true;
            return;
        }
        terminating_ = true;
        if (auto d = delegate()) d->applicationWillTerminate({});
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    // The X connection is gone (the session ended): run the termination sequence without
    // the display, then let GDK end the process as it does.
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

    void watchDisplay() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        g_signal_connect(display, "closed", G_CALLBACK(&GtkApplicationObject::onDisplayClosed), this);
        if (GDK_IS_X11_DISPLAY(display)) previousIOError() = XSetIOErrorHandler(&GtkApplicationObject::onIOError);
    }

    bool terminating_ = false;
};

}  // namespace

bool modalActive() { return gModalDepth > 0; }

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

void addModalListener(std::function<void(bool)> listener) { modalListeners().push_back(std::move(listener)); }

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<Application> Application::sharedApplication() {
    static auto app = std::make_shared<gtk::GtkApplicationObject>();
    return app;
}

}  // namespace platform
