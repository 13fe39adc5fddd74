// Whether media plays, as media players tell it on the session bus (MPRIS): any bus name
// org.mpris.MediaPlayer2.* whose /org/mpris/MediaPlayer2 object's Player interface has the
// PlaybackStatus "Playing". Followed by the bus's NameOwnerChanged for names in that
// namespace and by PropertiesChanged of the Player interface from any sender, each sender
// mapped to the player it is; the names there at the start are listed once. Nothing polls,
// and nothing waits: every call goes out without blocking, a player that never answers
// counts as not playing once GDBus gives up on it, and the watch's end cancels what is still
// on its way.
#include <gio/gio.h>

#include <map>
#include <string>

#include "platform/linux/condition_watches.h"

namespace platform::gtk {
namespace {

constexpr const char* kNamespace = "org.mpris.MediaPlayer2";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kStatus = "PlaybackStatus";
constexpr const char* kPlaying = "Playing";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Names followed at most: a flood of names cannot grow the watch without bound. Players
// beyond these are not heard (a desktop has a handful).
constexpr std::size_t kMostNames = 256;
// How long a player may take over its status; after that it counts as not playing until it
// says otherwise.
constexpr int kCallTimeoutMs = 5000;

bool isPlayerName(const char* name) {
    return g_str_has_prefix(name, kNamespace) && name[std::char_traits<char>::length(kNamespace)] == '.';
}

class MediaWatch final : public ConditionWatch {
public:
    MediaWatch() : link_(this), cancellable_(g_cancellable_new()) {}

    ~MediaWatch() override {
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
        if (bus_) {
            if (ownerChanges_) g_dbus_connection_signal_unsubscribe(bus_, ownerChanges_);
            if (propertyChanges_) g_dbus_connection_signal_unsubscribe(bus_, propertyChanges_);
            g_object_unref(bus_);
        }
    }

    void watch(Observer observer) override {
        reports_.setObserver(std::move(observer));
        if (started_) return;
        started_ = true;
        g_bus_get(G_BUS_TYPE_SESSION, cancellable_, onBus, link_.hold());
    }

private:
    using Link = WatchLink<MediaWatch>;

    // One connection on the bus that owns one or more player names.
    struct Player {
        int names = 0;
        std::string status;     // as last told; empty while unknown
        bool answered = false;  // its status was told at least once, or asking failed
        bool asking = false;    // a Get is on its way
        bool askAgain = false;  // its status changed unseen while asking
    };

    // The data of a call that may be answered after the watch has gone.
    struct Call {
        gpointer link;
        std::string name;
    };

    static void onBus(GObject*, GAsyncResult* result, gpointer holder) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        MediaWatch* self = Link::take(holder);
        if (error) g_error_free(error);
        if (!self) {
            if (bus) g_object_unref(bus);
            return;
        }
        if (!bus) {
            // No session bus: no player can be heard, now or later.
            self->listed_ = true;
            self->evaluate();
            return;
        }
        self->bus_ = bus;
        // Listening first, then listing: no player that comes meanwhile is missed.
        self->ownerChanges_ = g_dbus_connection_signal_subscribe(bus, kBus, kBus, "NameOwnerChanged", kBusPath,
                                                                 kNamespace, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
                                                                 onOwnerChanged, self->link_.hold(), Link::release);
        self->propertyChanges_ = g_dbus_connection_signal_subscribe(
            bus, nullptr, kProperties, "PropertiesChanged", kPath, kPlayer, G_DBUS_SIGNAL_FLAGS_NONE,
            onPropertiesChanged, self->link_.hold(), Link::release);
        g_dbus_connection_call(bus, kBus, kBusPath, kBus, "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_, onNames, self->link_.hold());
    }

    static void onNames(GObject* bus, GAsyncResult* result, gpointer holder) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        MediaWatch* self = Link::take(holder);
        if (self) {
            self->listed_ = true;
            if (reply) {
                GVariantIter* names = nullptr;
                const char* name = nullptr;
                g_variant_get(reply, "(as)", &names);
                while (g_variant_iter_next(names, "&s", &name)) {
                    if (!isPlayerName(name) || self->lookingUp_ + self->owners_.size() >= kMostNames) continue;
                    ++self->lookingUp_;
                    g_dbus_connection_call(self->bus_, kBus, kBusPath, kBus, "GetNameOwner", g_variant_new("(s)", name),
                                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_,
                                           onOwner, new Call{self->link_.hold(), name});
                }
                g_variant_iter_free(names);
            }
        }
        if (reply) g_variant_unref(reply);
        if (self) self->evaluate();
    }

    static void onOwner(GObject* bus, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        auto* call = static_cast<Call*>(data);
        MediaWatch* self = Link::take(call->link);
        const std::string name = std::move(call->name);
        delete call;
        if (!self) {
            if (reply) g_variant_unref(reply);
            return;
        }
        --self->lookingUp_;
        // No owner: the name went meanwhile, which NameOwnerChanged has told or will tell.
        if (reply) {
            const char* owner = nullptr;
            g_variant_get(reply, "(&s)", &owner);
            self->add(name, owner);
            g_variant_unref(reply);
        }
        self->evaluate();
    }

    static void onOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer holder) {
        MediaWatch* self = Link::target(holder);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
        if (!isPlayerName(name)) return;
        if (*before) self->forget(name);
        if (*after) self->add(name, after);
        self->evaluate();
    }

    static void onPropertiesChanged(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                                    GVariant* parameters, gpointer holder) {
        MediaWatch* self = Link::target(holder);
        if (!self || !sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        // Only a connection that owns a player name is a player.
        const auto found = self->players_.find(sender);
        if (found == self->players_.end()) return;
        GVariant* changed = nullptr;
        const char** invalidated = nullptr;
        g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
        if (GVariant* status = g_variant_lookup_value(changed, kStatus, G_VARIANT_TYPE_STRING)) {
            found->second.status = g_variant_get_string(status, nullptr);
            found->second.answered = true;
            g_variant_unref(status);
        }
        for (const char** name = invalidated; name && *name; ++name)
            if (g_str_equal(*name, kStatus)) self->ask(sender);
        g_free(invalidated);
        g_variant_unref(changed);
        self->evaluate();
    }

    static void onStatus(GObject* bus, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        auto* call = static_cast<Call*>(data);
        MediaWatch* self = Link::take(call->link);
        const std::string owner = std::move(call->name);
        delete call;
        std::string status;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) status = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        if (!self) return;
        // Unique names are never used twice: a player that has gone stays gone.
        const auto found = self->players_.find(owner);
        if (found == self->players_.end()) return;
        Player& player = found->second;
        player.asking = false;
        player.answered = true;
        // A player that does not answer, or answers nonsense, plays nothing that we know of.
        player.status = status;
        if (player.askAgain) {
            player.askAgain = false;
            self->ask(owner);
        }
        self->evaluate();
    }

    void add(const std::string& name, const std::string& owner) {
        if (const auto known = owners_.find(name); known != owners_.end()) {
            if (known->second == owner) return;
            forget(name);
        }
        if (owners_.size() >= kMostNames) return;
        owners_[name] = owner;
        auto [player, fresh] = players_.try_emplace(owner);
        ++player->second.names;
        if (fresh) ask(owner);
    }

    void forget(const std::string& name) {
        const auto known = owners_.find(name);
        if (known == owners_.end()) return;
        const auto player = players_.find(known->second);
        if (player != players_.end() && --player->second.names <= 0) players_.erase(player);
        owners_.erase(known);
    }

    // One Get on its way per player at a time; a change meanwhile asks once more after it.
    void ask(const std::string& owner) {
        Player& player = players_[owner];
        if (player.asking) {
            player.askAgain = true;
            return;
        }
        player.asking = true;
        g_dbus_connection_call(bus_, owner.c_str(), kPath, kProperties, "Get", g_variant_new("(ss)", kPlayer, kStatus),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_,
                               onStatus, new Call{link_.hold(), owner});
    }

    // Last in each callback: the observer may end this watch. The first report waits until
    // every player there at the start has told its status, unless one already plays.
    void evaluate() {
        bool playing = false;
        bool unknown = !listed_ || lookingUp_ > 0;
        for (const auto& [owner, player] : players_) {
            playing = playing || player.status == kPlaying;
            unknown = unknown || !player.answered;
        }
        if (!playing && unknown && !reports_.known()) return;
        reports_.report(playing);
    }

    ConditionReports reports_;
    Link link_;
    GCancellable* cancellable_;
    GDBusConnection* bus_ = nullptr;
    guint ownerChanges_ = 0;
    guint propertyChanges_ = 0;
    bool started_ = false;
    bool listed_ = false;                        // the names there at the start are known
    std::size_t lookingUp_ = 0;                  // of those, the names whose owner is still asked for
    std::map<std::string, std::string> owners_;  // player name → the unique name that owns it
    std::map<std::string, Player> players_;      // unique name → its player
};

}  // namespace

std::shared_ptr<ConditionWatch> newMediaWatch() {
    return std::make_shared<MediaWatch>();
}

}  // namespace platform::gtk
