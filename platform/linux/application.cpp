// The application: GTK's main loop and the orderly end on signals, at the end of the session
// and after a wait (wait_state.h) during which a quit was asked for.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/app_name.h"
#include "platform/application.h"
#include "platform/linux/autostart.h"
#include "platform/linux/command_client.h"
#include "platform/linux/display_loss.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/notices.h"
#include "platform/linux/small_file.h"
#include "platform/main_thread_wait.h"
#include "platform/wait_state.h"

namespace platform::gtk {
namespace {

// How long a second start waits for the running program's window: it answers at once unless it
// is busy with a password dialog, and a start should not hang for that.
constexpr int kAskMs = 5000;

gboolean terminateLater(gpointer) {
    Application::sharedApplication()->terminate(nullptr);
    return G_SOURCE_REMOVE;
}

class GtkApplicationObject final : public Application {
public:
    GtkApplicationObject() {
        WaitState::Backend backend;
        // Also what links in the wait (main_thread_wait.cpp), which the child-process thread uses.
        backend.wake = [] { wakeMainThread(); };
        // After the action that waited has finished, not in its middle.
        backend.finishQuit = [] { g_idle_add_full(G_PRIORITY_HIGH, terminateLater, nullptr, nullptr); };
        waitState().setBackend(std::move(backend));
    }

    void run() override {
        g_set_prgname("zanbaruq");
        g_set_application_name(kAppName);
        // The first instance's icon is already in the tray: a second start asks it for the
        // settings window, and says that it runs only where no window comes.
        if (anotherInstanceRuns()) {
            remote::Request settings;
            settings.action = remote::Action::Settings;
            if (!sendToRunningProgram(settings, kAskMs)) tellAlreadyRunning();
            std::exit(0);
        }
        // A login entry written by an older version gains what lets a desktop skip it once the
        // program is removed.
        xdg::refreshAutostartEntry();
        watchForDisplayLoss([this] { displayLost(); });
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "zanbaruq: cannot open the display\n");
            std::exit(1);
        }
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, &GtkApplicationObject::onSignal, this);
        watchOpenDisplay();
        stampsPerTurn_.emplace();
        g_idle_add(&GtkApplicationObject::launch, this);
        gtk_main();
    }

    void terminate(const void*) override {
        if (terminating_) return;
        // Inside a wait: an alert is dismissed and a query given up at once; a change the
        // user is being asked about finishes first. Then the program ends.
        if (waitState().putOffQuit()) return;
        terminating_ = true;
        if (auto d = delegate()) d->applicationWillTerminate({});
        if (gtk_main_level() > 0) gtk_main_quit();
    }

private:
    // The display connection is gone (the session ended): run the termination sequence
    // without the display, then let GDK end the process as it does.
    void displayLost() {
        waitState().abandon();
        if (terminating_) return;
        terminating_ = true;
        if (auto d = delegate()) d->applicationWillTerminate({});
    }

    static gboolean launch(gpointer data) {
        auto* self = static_cast<GtkApplicationObject*>(data);
        if (auto d = self->delegate()) d->applicationDidFinishLaunching({});
        return G_SOURCE_REMOVE;
    }

    static gboolean onSignal(gpointer data) {
        static_cast<GtkApplicationObject*>(data)->terminate(nullptr);
        return G_SOURCE_CONTINUE;
    }

    bool terminating_ = false;
    std::optional<xdg::StampsPerTurn> stampsPerTurn_;
};

}  // namespace
}  // namespace platform::gtk

namespace platform {

std::shared_ptr<Application> Application::sharedApplication() {
    static auto app = std::make_shared<gtk::GtkApplicationObject>();
    return app;
}

}  // namespace platform
