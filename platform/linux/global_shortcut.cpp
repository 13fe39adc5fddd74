// The keep-awake shortcut through the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts): is it offered (its version), a session, the one
// shortcut bound in it, then its Activated signal. Every step answers later on the main loop:
// the program's start never waits for the portal, and nothing runs between presses.
#include "platform/linux/global_shortcut.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/texts.h"
#include "platform/remote_protocol.h"

namespace platform::xdg {
namespace {

namespace proto = platform::remote_protocol;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// The desktop lists the shortcut under this id; the same on every start, so that a trigger
// the user chose stays with it.
constexpr const char* kShortcutId = "toggle-keep-awake";
// In the form the portal takes: modifiers and an xkb key name, joined by '+'.
constexpr const char* kPreferredTrigger = "CTRL+ALT+k";

// Request::Response codes.
constexpr guint32 kSuccess = 0;
constexpr guint32 kCancelled = 1;

using Responded = void (*)(guint32 response, GVariant* results);

struct Portal {
    GDBusConnection* bus = nullptr;
    bool offered = false;
    std::string session;      // the session's object path, once the portal has made it
    std::string requestPath;  // where the Response of the request under way comes from
    guint responseWatch = 0;
    Responded responded = nullptr;
    guint activatedWatch = 0;
};

Portal& portal() {
    static Portal p;
    return p;
}

void stopWatching(guint& watch) {
    if (watch) g_dbus_connection_signal_unsubscribe(portal().bus, watch);
    watch = 0;
}

// A portal that is there but fails: said once, as the steps stop at the first failure.
void fail(const char* what, const char* detail = nullptr) {
    std::fprintf(stderr, "zanbaruq: the keep-awake shortcut could not be offered: %s%s%s\n", what, detail ? ": " : "",
                 detail ? detail : "");
    stopWatching(portal().responseWatch);
    stopWatching(portal().activatedWatch);
    portal().responded = nullptr;
}

// Handle tokens: unique to this program's calls, and not guessed by another peer.
std::string newToken() {
    return "zanbaruq_" + std::to_string(g_random_int());
}

// Where the portal puts the Request object of a call made with `token`, by the Request
// interface's convention: so that its Response is watched before the call goes out.
std::string requestPathFor(const std::string& token) {
    const char* unique = g_dbus_connection_get_unique_name(portal().bus);
    std::string sender = unique ? unique : "";
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer) {
    auto& p = portal();
    stopWatching(p.responseWatch);
    const Responded next = std::exchange(p.responded, nullptr);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        fail("the portal's answer is not of the documented form");
        return;
    }
    guint32 response = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    if (next) next(response, results);
    g_variant_unref(results);
}

void watchResponse(const std::string& path) {
    auto& p = portal();
    stopWatching(p.responseWatch);
    p.requestPath = path;
    p.responseWatch =
        g_dbus_connection_signal_subscribe(p.bus, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, nullptr, nullptr);
}

void onRequestMade(GObject* source, GAsyncResult* result, gpointer method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        const std::string what = std::string("the portal refused ") + static_cast<const char*>(method);
        fail(what.c_str(), error->message);
        g_error_free(error);
        return;
    }
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // A portal older than the convention puts the Request elsewhere: it is watched there.
    // (No watch left means the Response has come already.)
    if (portal().responseWatch && portal().requestPath != handle) watchResponse(handle);
    g_variant_unref(reply);
}

// Calls a portal method whose outcome comes in a Request's Response; then `next` gets it.
void request(const char* method, GVariant* parameters, const std::string& token, Responded next) {
    auto& p = portal();
    p.responded = next;
    watchResponse(requestPathFor(token));
    g_dbus_connection_call(p.bus, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &onRequestMade,
                           const_cast<char*>(method));
}

void onActivated(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (portal().session != session || std::string_view(id) != kShortcutId) return;
    // The program's own method, as the command line calls it: the same request, held during a
    // wait (the password dialog) like any other. No reply is wanted: the icon shows the change.
    g_dbus_connection_call(bus, g_dbus_connection_get_unique_name(bus), proto::kObjectPath, proto::kInterface,
                           proto::kToggle, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void onBound(guint32 response, GVariant*) {
    if (response == kSuccess) return;  // bound, with the trigger the desktop or the user chose
    stopWatching(portal().activatedWatch);
    // Declined in the desktop's dialog: the user's choice, nothing to say.
    if (response != kCancelled) fail("the portal did not bind the shortcut");
}

void onSessionCreated(guint32 response, GVariant* results) {
    auto& p = portal();
    if (response != kSuccess) {
        if (response != kCancelled) fail("the portal did not create a session");
        return;
    }
    // Documented as a string for old reasons; an object path is taken as well.
    const char* session = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
        !g_variant_lookup(results, "session_handle", "&o", &session)) {
        fail("the portal's session has no handle");
        return;
    }
    if (!g_variant_is_object_path(session)) {
        fail("the portal's session handle is not an object path");
        return;
    }
    p.session = session;
    // Watched before the binding: the shortcut may be pressed as soon as it is bound.
    p.activatedWatch =
        g_dbus_connection_signal_subscribe(p.bus, kPortalName, kShortcutsInterface, "Activated", kPortalPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &onActivated, nullptr, nullptr);
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(gtk::texts::kShortcutDescription));
    g_variant_builder_add(&details, "{sv}", "preferred_trigger", g_variant_new_string(kPreferredTrigger));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &details);
    const std::string token = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session, &shortcuts, "", &options), token, &onBound);
}

void onVersion(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // No portal, or one without global shortcuts: most desktops. Nothing to offer or say.
        g_error_free(error);
        return;
    }
    GVariant* version = nullptr;
    g_variant_get(reply, "(v)", &version);
    const bool offered = g_variant_is_of_type(version, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(version) >= 1;
    g_variant_unref(version);
    g_variant_unref(reply);
    if (!offered) return;

    const std::string token = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(newToken().c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token, &onSessionCreated);
}

}  // namespace

void offerKeepAwakeShortcut(GDBusConnection* bus) {
    auto& p = portal();
    if (p.offered || !bus) return;
    p.offered = true;
    p.bus = G_DBUS_CONNECTION(g_object_ref(bus));
    g_dbus_connection_call(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &onVersion, nullptr);
}

}  // namespace platform::xdg
