#include "platform/linux/command_client.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/remote_protocol.h"
#include "platform/status_report.h"
#include "platform/timer.h"

namespace platform::gtk {
namespace {

namespace proto = platform::remote_protocol;

// How long a program that is being started may take to offer its interface: its start may
// read the sleep-disable setting first. Past this the command gives up (69).
constexpr guint kStartSeconds = 30;
// How long an ended program may take to go: lid-closed mode is switched off on the way out.
constexpr guint kQuitSeconds = 60;

void tell(std::FILE* err, const std::string& line) {
    std::fprintf(err, "zanbaruq: %s\n", line.c_str());
}

GDBusConnection* sessionBus(std::FILE* err) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        tell(err, std::string("cannot reach the session bus: ") + error->message);
        g_error_free(error);
    }
    return bus;
}

bool hasOwner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", proto::kBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Waits until the program's name has an owner (`wanted` true) or none, the time is up, or the
// program started for this (`child`) has ended with a failure.
struct NameWait {
    GMainLoop* loop = nullptr;
    bool wanted = true;
    bool reached = false;
    bool timedOut = false;
    bool childEnded = false;
    int childFailed = 0;  // the exit status of a started program that ended in failure
};

void ownerAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* wait = static_cast<NameWait*>(data);
    if (wait->wanted) {
        wait->reached = true;
        g_main_loop_quit(wait->loop);
    }
}

void ownerVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* wait = static_cast<NameWait*>(data);
    if (!wait->wanted) {
        wait->reached = true;
        g_main_loop_quit(wait->loop);
    }
}

gboolean timeUp(gpointer data) {
    auto* wait = static_cast<NameWait*>(data);
    wait->timedOut = true;
    g_main_loop_quit(wait->loop);
    return G_SOURCE_REMOVE;
}

void onChildEnded(GPid pid, gint status, gpointer data) {
    auto* wait = static_cast<NameWait*>(data);
    g_spawn_close_pid(pid);
    wait->childEnded = true;
    // 0: another instance was starting and holds the lock; its name is still to come.
    if (!g_spawn_check_wait_status(status, nullptr)) {
        wait->childFailed = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        g_main_loop_quit(wait->loop);
    }
}

bool waitForName(GDBusConnection* bus, bool wanted, guint seconds, GPid child, int* childFailed) {
    NameWait wait;
    wait.loop = g_main_loop_new(nullptr, FALSE);
    wait.wanted = wanted;
    const guint watch = g_bus_watch_name_on_connection(bus, proto::kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       ownerAppeared, ownerVanished, &wait, nullptr);
    const guint timer = g_timeout_add_seconds(seconds, timeUp, &wait);
    guint childWatch = child > 0 ? g_child_watch_add(child, onChildEnded, &wait) : 0;
    g_main_loop_run(wait.loop);
    g_bus_unwatch_name(watch);
    if (!wait.timedOut) g_source_remove(timer);
    if (childWatch && !wait.childEnded) g_source_remove(childWatch);
    g_main_loop_unref(wait.loop);
    if (childFailed) *childFailed = wait.childFailed;
    return wait.reached;
}

void leaveTerminal(gpointer) {
    // Its own session: closing the terminal that ran the command does not end the program.
    setsid();
}

// Starts the program (this very executable, without arguments) and waits for its interface.
bool startProgram(GDBusConnection* bus, std::FILE* err) {
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    if (!self) {
        tell(err, "cannot find the program to start it");
        return false;
    }
    gchar* argv[] = {self, nullptr};
    // The program outlives the command: a pipe it held open would keep whoever reads the
    // command's output ($(zanbaruq --on), a script) waiting for ever. It writes nothing to
    // standard output; its messages go on to a terminal, a file or the session's log, but
    // not into a pipe.
    int flags = G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL;
    struct stat errInfo {};
    if (fstat(STDERR_FILENO, &errInfo) != 0 || S_ISFIFO(errInfo.st_mode)) flags |= G_SPAWN_STDERR_TO_DEV_NULL;
    GPid child = 0;
    GError* error = nullptr;
    const bool spawned =
        g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(flags), leaveTerminal, nullptr, &child, &error);
    g_free(self);
    if (!spawned) {
        tell(err, std::string("cannot start the program: ") + error->message);
        g_error_free(error);
        return false;
    }
    int failed = 0;
    if (waitForName(bus, true, kStartSeconds, child, &failed)) return true;
    if (failed) {
        tell(err, "the program could not start (exit status " + std::to_string(failed) + ")");
    } else {
        tell(err, "the program did not answer within " + std::to_string(kStartSeconds) + " s of its start");
    }
    return false;
}

struct Call {
    const char* method;
    GVariant* arguments;
};

Call callFor(const remote::Request& r) {
    switch (r.action) {
        case remote::Action::Toggle:
            return {proto::kToggle, nullptr};
        case remote::Action::On:
            return {proto::kTurnOn, nullptr};
        case remote::Action::Off:
            return {proto::kTurnOff, nullptr};
        case remote::Action::For:
            return {proto::kKeepAwakeFor, g_variant_new("(d)", r.seconds)};
        case remote::Action::Until: {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", r.hour, r.minute);
            return {proto::kKeepAwakeUntil, g_variant_new("(s)", text)};
        }
        case remote::Action::Lid:
            return {proto::kSetLidMode, g_variant_new("(b)", static_cast<gboolean>(r.on))};
        case remote::Action::BatteryGuard:
            return {proto::kSetBatteryGuard, g_variant_new("(i)", static_cast<gint32>(r.percent))};
        case remote::Action::Quit:
            return {proto::kQuit, nullptr};
        case remote::Action::Settings:
            return {proto::kShowSettings, nullptr};
    }
    return {proto::kToggle, nullptr};
}

}  // namespace

int sendRequest(const remote::Request& request, std::FILE* err) {
    GDBusConnection* bus = sessionBus(err);
    if (!bus) return proto::kExitUnreachable;
    const bool quitting = request.action == remote::Action::Quit;
    int status = proto::kExitDone;
    if (!hasOwner(bus)) {
        // Nothing to end; anything else starts the program first.
        if (quitting) {
            g_object_unref(bus);
            return proto::kExitDone;
        }
        if (!startProgram(bus, err)) {
            g_object_unref(bus);
            return proto::kExitUnreachable;
        }
    }
    const Call call = callFor(request);
    GError* error = nullptr;
    // No time limit: the program answers once the action is done, after the password dialog.
    GVariant* reply = g_dbus_connection_call_sync(bus, proto::kBusName, proto::kObjectPath, proto::kInterface,
                                                  call.method, call.arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  G_MAXINT, nullptr, &error);
    if (reply) {
        g_variant_unref(reply);
        if (quitting && !waitForName(bus, false, kQuitSeconds, 0, nullptr)) {
            tell(err, "the program did not end within " + std::to_string(kQuitSeconds) + " s");
            status = proto::kExitUnreachable;
        }
    } else {
        gchar* remoteName = g_dbus_error_get_remote_error(error);
        g_dbus_error_strip_remote_error(error);
        const std::string name = remoteName ? remoteName : "";
        g_free(remoteName);
        if (name == proto::kErrorInvalidArgs) {
            status = proto::kExitUsage;
        } else if (name == proto::kErrorRefused) {
            status = proto::kExitRefused;
        } else {
            status = proto::kExitUnreachable;
        }
        tell(err, error->message);
        g_error_free(error);
    }
    g_object_unref(bus);
    return status;
}

bool sendToRunningProgram(const remote::Request& request, int timeoutMs) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const Call call = callFor(request);
    GVariant* reply = g_dbus_connection_call_sync(bus, proto::kBusName, proto::kObjectPath, proto::kInterface,
                                                  call.method, call.arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  timeoutMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

int printStatus(bool json, std::FILE* out, std::FILE* err) {
    GDBusConnection* bus = sessionBus(err);
    if (!bus) return proto::kExitUnreachable;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, proto::kBusName, proto::kObjectPath, "org.freedesktop.DBus.Properties",
                                    "GetAll", g_variant_new("(s)", proto::kInterface), G_VARIANT_TYPE("(a{sv})"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    g_object_unref(bus);
    std::string text;
    int status = proto::kExitDone;
    if (!reply) {
        const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        if (!absent) {
            tell(err, std::string("cannot read the program's state: ") + error->message);
            g_error_free(error);
            return proto::kExitUnreachable;
        }
        g_error_free(error);
        text = json ? notRunningAsJson() : notRunningForPerson();
        status = proto::kExitNotRunning;
    } else {
        remote::State state;
        GVariant* all = g_variant_get_child_value(reply, 0);
        gboolean flag = FALSE;
        guint64 deadline = 0;
        gint32 percent = 0;
        if (g_variant_lookup(all, proto::kKeepAwakeProperty, "b", &flag)) state.keepAwake = flag;
        if (g_variant_lookup(all, proto::kLidModeProperty, "b", &flag)) state.lidMode = flag;
        if (g_variant_lookup(all, proto::kDeadlineProperty, "t", &deadline) && deadline > 0)
            state.deadline = Date(std::chrono::duration<double>(static_cast<double>(deadline) / 1e6));
        if (g_variant_lookup(all, proto::kBatteryGuardProperty, "i", &percent)) state.batteryGuardPercent = percent;
        const char* by = nullptr;
        if (g_variant_lookup(all, proto::kKeptAwakeByProperty, "&s", &by))
            state.keptAwakeBy = remote::conditionNamed(by);
        g_variant_unref(all);
        g_variant_unref(reply);
        const Date now{std::chrono::duration<double>(static_cast<double>(g_get_real_time()) / 1e6)};
        text = json ? statusAsJson(state, now) : statusForPerson(state, now);
    }
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
        tell(err, "cannot write the state");
        return proto::kExitCannotWrite;
    }
    return status;
}

}  // namespace platform::gtk
