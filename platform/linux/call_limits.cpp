// A filter on the session connection, run on GDBus's own thread before a call reaches the main
// loop. Measured without it: a peer flooding the exported menu kept the main loop busy for tens
// of seconds (SIGTERM waited as long), libdbusmenu leaked about 200 bytes for each unknown id
// in an EventGroup (RSS never came down) and warned on stderr for every AboutToShow of an
// entry without a submenu. So: at most kMostWaiting calls wait for the main loop at a time,
// kMostPerPeer of them from one peer, so that a flood from one does not lock out the host
// (later ones get LimitsExceeded at once; a quit asked for over the program's interface
// passes the latter), a call may name at most kMostIds ids and
// kMostNames property names, unknown ids get an error without the library seeing them, and
// entries without a submenu are answered "nothing to update" here.
#include "platform/linux/call_limits.h"

#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/remote_protocol.h"

namespace platform::gtk {
namespace {

constexpr int kMostWaiting = 128;
constexpr int kMostPerPeer = 32;
constexpr gsize kMostIds = 256;   // the menu has a few dozen entries
constexpr gsize kMostNames = 64;  // dbusmenu defines about a dozen properties
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kErrorLimit = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr const char* kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

struct Ids {
    std::set<int> withSubmenu, without;
    bool known(int id) const { return withSubmenu.count(id) || without.count(id); }
};

// GDBus's thread runs the filter until the process is gone, after the program's static objects
// are destroyed at exit: what it reads is made once and never destroyed.
struct Shared {
    std::mutex menusLock;
    std::map<std::string, Ids, std::less<>> menus;  // by object path
    // Calls let through whose turn on the main loop has not come, in all and by sender.
    std::mutex waitingLock;
    int waiting = 0;
    std::map<std::string, int, std::less<>> waitingBy;
};

Shared& shared() {
    static Shared* const state = new Shared;
    return *state;
}

// What the filter does with a call: let it through (perhaps rewritten), or answer it itself.
struct Verdict {
    GVariant* rewritten = nullptr;  // a new body for the call
    GVariant* reply = nullptr;      // the answer, instead of the call
    const char* error = nullptr;    // an error name, instead of the call
    std::string message;
};

Verdict refuse(const char* error, std::string message) {
    return {nullptr, nullptr, error, std::move(message)};
}

Verdict unknownId(int id) {
    return refuse(kErrorInvalidArgs, "no menu entry has the id " + std::to_string(id));
}

Verdict tooMany() {
    return refuse(kErrorLimit, "a call may name at most " + std::to_string(kMostIds) + " ids and " +
                                   std::to_string(kMostNames) + " property names");
}

// The dbusmenu methods whose cost or logging grows with what the caller names; others pass.
Verdict judgeMenuCall(const Ids& ids, std::string_view member, GVariant* body) {
    const auto is = [body](const char* type) { return body && g_variant_is_of_type(body, G_VARIANT_TYPE(type)); };
    if (member == "GetLayout" && is("(iias)")) {
        // The tree is two levels deep: any depth costs what -1 (all) costs.
        gint32 parent = 0;
        g_variant_get_child(body, 0, "i", &parent);
        GVariant* names = g_variant_get_child_value(body, 2);
        const gsize count = g_variant_n_children(names);
        g_variant_unref(names);
        if (count > kMostNames) return tooMany();
        if (!ids.known(parent)) return unknownId(parent);
    } else if (member == "GetGroupProperties" && is("(aias)")) {
        GVariant* asked = g_variant_get_child_value(body, 0);
        GVariant* names = g_variant_get_child_value(body, 1);
        const bool over = g_variant_n_children(asked) > kMostIds || g_variant_n_children(names) > kMostNames;
        g_variant_unref(asked);
        g_variant_unref(names);
        if (over) return tooMany();  // unknown ids are left out of the answer, silently
    } else if ((member == "GetProperty" && is("(is)")) || (member == "Event" && is("(isvu)"))) {
        gint32 id = 0;
        g_variant_get_child(body, 0, "i", &id);
        if (!ids.known(id)) return unknownId(id);
    } else if (member == "EventGroup" && is("(a(isvu))")) {
        GVariant* events = g_variant_get_child_value(body, 0);
        const gsize count = g_variant_n_children(events);
        Verdict v;
        if (count > kMostIds) v = tooMany();
        for (gsize i = 0; i < count && !v.error; ++i) {
            gint32 id = 0;
            GVariant* event = g_variant_get_child_value(events, i);
            g_variant_get_child(event, 0, "i", &id);
            g_variant_unref(event);
            if (!ids.known(id)) v = unknownId(id);
        }
        g_variant_unref(events);
        return v;
    } else if (member == "AboutToShow" && is("(i)")) {
        gint32 id = 0;
        g_variant_get(body, "(i)", &id);
        if (!ids.known(id)) return unknownId(id);
        if (!ids.withSubmenu.count(id)) return {nullptr, g_variant_new("(b)", FALSE), nullptr, {}};
    } else if (member == "AboutToShowGroup" && is("(ai)")) {
        GVariant* asked = g_variant_get_child_value(body, 0);
        gsize count = 0;
        const auto* list = static_cast<const gint32*>(g_variant_get_fixed_array(asked, &count, sizeof(gint32)));
        Verdict v;
        GVariantBuilder kept;
        g_variant_builder_init(&kept, G_VARIANT_TYPE("ai"));
        bool dropped = false;
        if (count > kMostIds) v = tooMany();
        for (gsize i = 0; i < count && !v.error; ++i) {
            if (!ids.known(list[i])) {
                v = unknownId(list[i]);
            } else if (ids.withSubmenu.count(list[i])) {
                g_variant_builder_add(&kept, "i", list[i]);
            } else {
                dropped = true;  // nothing to update in an entry without a submenu
            }
        }
        GVariant* keep = g_variant_ref_sink(g_variant_builder_end(&kept));
        g_variant_unref(asked);
        if (!v.error && dropped) {
            if (g_variant_n_children(keep) == 0) {
                v.reply = g_variant_new_parsed("(@ai [], @ai [])");
            } else {
                v.rewritten = g_variant_new("(@ai)", keep);
            }
        }
        g_variant_unref(keep);
        return v;
    }
    return {};
}

gboolean calledOnMainLoop(gpointer data) {
    const auto* sender = static_cast<const std::string*>(data);
    auto& s = shared();
    std::lock_guard lock(s.waitingLock);
    --s.waiting;
    if (auto found = s.waitingBy.find(*sender); found != s.waitingBy.end() && --found->second <= 0)
        s.waitingBy.erase(found);
    return G_SOURCE_REMOVE;
}

void forgetSender(gpointer data) {
    delete static_cast<std::string*>(data);
}

bool isQuit(GDBusMessage* message) {
    namespace proto = platform::remote_protocol;
    const char* path = g_dbus_message_get_path(message);
    const char* member = g_dbus_message_get_member(message);
    return path && member && std::string_view(path) == proto::kObjectPath && std::string_view(member) == proto::kQuit;
}

// Counts the call in, or says why it must wait for none.
bool admit(GDBusMessage* message) {
    const char* sender = g_dbus_message_get_sender(message);
    const std::string_view from = sender ? sender : "";
    auto& s = shared();
    std::lock_guard lock(s.waitingLock);
    auto found = s.waitingBy.find(from);
    const int fromSender = found == s.waitingBy.end() ? 0 : found->second;
    if (isQuit(message) ? s.waiting >= kMostWaiting + kMostPerPeer
                        : (s.waiting >= kMostWaiting || fromSender >= kMostPerPeer))
        return false;
    ++s.waiting;
    if (found == s.waitingBy.end()) found = s.waitingBy.emplace(std::string(from), 0).first;
    ++found->second;
    // GDBus hands the call to the main loop as an idle of default priority, after this one.
    g_idle_add_full(G_PRIORITY_DEFAULT, calledOnMainLoop, new std::string(from), forgetSender);
    return true;
}

void answer(GDBusConnection* bus, GDBusMessage* call, const Verdict& v) {
    if (g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) {
        if (v.reply) g_variant_unref(g_variant_ref_sink(v.reply));
        return;
    }
    GDBusMessage* reply = nullptr;
    if (v.error) {
        reply = g_dbus_message_new_method_error_literal(call, v.error, v.message.c_str());
    } else {
        reply = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(reply, v.reply);
    }
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
}

GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    Verdict v;
    if (const char* path = g_dbus_message_get_path(message)) {
        const char* interface = g_dbus_message_get_interface(message);
        const char* member = g_dbus_message_get_member(message);
        if (member && (!interface || std::string_view(interface) == kMenuInterface)) {
            auto& s = shared();
            std::lock_guard lock(s.menusLock);
            auto found = s.menus.find(std::string_view(path));
            if (found != s.menus.end()) v = judgeMenuCall(found->second, member, g_dbus_message_get_body(message));
        }
    }
    if (v.error || v.reply) {
        answer(bus, message, v);
        g_object_unref(message);
        return nullptr;
    }
    if (v.rewritten) {
        GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
        g_object_unref(message);
        if (!copy) {
            g_variant_unref(g_variant_ref_sink(v.rewritten));
            return nullptr;
        }
        g_dbus_message_set_body(copy, v.rewritten);
        message = copy;
    }
    if (!admit(message)) {
        answer(bus, message, refuse(kErrorLimit, "too many calls wait for the program"));
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer) {
    if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) {
        guardCalls(bus);
        g_object_unref(bus);
    }
}

}  // namespace

void guardCalls(GDBusConnection* bus) {
    static std::mutex lock;
    std::lock_guard hold(lock);
    if (g_object_get_data(G_OBJECT(bus), "zanbaruq-call-limits")) return;
    g_object_set_data(G_OBJECT(bus), "zanbaruq-call-limits", GINT_TO_POINTER(1));
    g_dbus_connection_add_filter(bus, filter, nullptr, nullptr);
}

void guardSessionBus() {
    static bool asked = false;
    if (asked) return;
    asked = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, nullptr);
}

void publishMenuIds(const std::string& path, ExportedIds ids) {
    Ids now;
    now.withSubmenu.insert(ids.withSubmenu.begin(), ids.withSubmenu.end());
    now.without.insert(ids.without.begin(), ids.without.end());
    auto& s = shared();
    std::lock_guard lock(s.menusLock);
    s.menus[path] = std::move(now);
}

void forgetMenuIds(const std::string& path) {
    auto& s = shared();
    std::lock_guard lock(s.menusLock);
    s.menus.erase(path);
}

}  // namespace platform::gtk
