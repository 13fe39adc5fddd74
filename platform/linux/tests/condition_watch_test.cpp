// The watches of the desktop's conditions that need no display: which process runs a
// program of the list (against a folder laid out as /proc, then against the real one), the
// program watch's reports, and the media watch against players on a private session bus
// (GLib's GTestDBus), one of which never answers. Fullscreen needs an X desktop: its test is
// tests/e2e/triggers.py.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/condition_watch.h"
#include "platform/linux/condition_watches.h"
#include "platform/linux/tests/test_files.h"

namespace platform::gtk {
namespace {

using testfiles::TempDir;

// Turns the default main context until `done` or a generous deadline; false on timeout.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    bool timedOut = false;
    const guint guard = g_timeout_add(
        timeoutMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    if (!timedOut) g_source_remove(guard);
    return done();
}

void spinFor(int ms) {
    bool over = false;
    g_timeout_add(
        ms,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

// What a watch has told, and whether anything was told from inside watch().
struct Heard {
    std::vector<bool> reports;
    bool inside = false;
    bool duringWatch = false;

    void follow(ConditionWatch& watch) {
        inside = true;
        watch.watch([this](bool holds) {
            if (inside) duringWatch = true;
            reports.push_back(holds);
        });
        inside = false;
    }
};

// ---- which process runs a program of the list ----

// One process as /proc shows it: `stat` gets the state and flags given.
struct FakeProcess {
    std::string pid;
    std::string comm;
    char state = 'S';
    unsigned long long flags = 0x00400100;
    std::optional<std::string> cmdline;  // words joined by NULs; nothing: unreadable
    std::optional<std::string> exe;      // the link's target; nothing: unreadable
};

void lay(const TempDir& proc, const FakeProcess& p) {
    proc.write(p.pid + "/comm", p.comm + "\n");
    proc.write(p.pid + "/stat", p.pid + " (" + p.comm + ") " + p.state + " 1 1 1 0 -1 " + std::to_string(p.flags) +
                                    " 100 0 0 0 1 2 0 0 20 0 1 0 100 1000 100\n");
    if (p.cmdline) proc.write(p.pid + "/cmdline", *p.cmdline);
    if (p.exe) {
        ASSERT_EQ(::symlink(p.exe->c_str(), proc.file(p.pid + "/exe").c_str()), 0);
    }
}

std::string words(std::initializer_list<std::string> list) {
    std::string out;
    for (const auto& w : list) out += w + std::string(1, '\0');
    return out;
}

TEST(ProgramsRunning, MatchedByNameTheWayTheKernelKeepsIt) {
    TempDir proc;
    const std::vector<FakeProcess> processes = {
        {"100", "rsync", 'S', 0x00400100, words({"rsync", "-a", "src", "dst"}), "/usr/bin/rsync"},
        {"101", "make", 'Z', 0x00400100, "", std::nullopt},      // ended, not reaped
        {"102", "kthreadd", 'S', 0x00208040, "", std::nullopt},  // a kernel thread
        {"103", "backup.py", 'S', 0x00400000, words({"/usr/bin/python3", "/home/u/backup.py"}), std::nullopt},
        // A long-named script run through `#!/bin/sh -e`: its name is the third word.
        {"104", "my-nightly-back", 'S', 0x00400000, words({"/bin/sh", "-e", "/home/u/my-nightly-backup.sh"}),
         "/usr/bin/dash"},
        // A long-named program replaced while it runs; its command line is not readable.
        {"105", "averyveryverylo", 'R', 0x00400000, std::nullopt, "/opt/x/averyveryverylongname (deleted)"},
        // The same first 15 bytes, another program.
        {"106", "averyveryverylo", 'S', 0x00400000, words({"averyveryverylother"}), "/usr/bin/averyveryverylother"},
        {"107", "zanbaruq", 'S', 0x00400000, words({"zanbaruq"}), "/usr/bin/zanbaruq"},  // ourselves
        // A name with ") " in it: stat's fields count from its last bracket.
        {"108", "odd) Z 1 (name", 'S', 0x00400000, words({"odd"}), std::nullopt},
        // A name as long as comm holds.
        {"109", "fifteen-bytes-x", 'S', 0x00400000, words({"x"}), std::nullopt},
    };
    for (const auto& p : processes) lay(proc, p);
    // Not processes.
    proc.write("self/comm", "rsync\n");
    proc.write("sys/comm", "rsync\n");
    proc.write("0/comm", "rsync\n");
    // A FIFO where comm should be: never read, never waited on.
    proc.makeDir("110");
    ASSERT_EQ(::mkfifo(proc.file("110/comm").c_str(), 0600), 0);

    struct Case {
        std::vector<std::string> names;
        std::optional<pid_t> found;
    };
    const std::vector<Case> cases = {
        {{"rsync"}, 100},
        {{"make"}, std::nullopt},
        {{"kthreadd"}, std::nullopt},
        {{"backup.py"}, 103},
        {{"python3"}, std::nullopt},  // comm names the script, not its interpreter
        {{"my-nightly-backup.sh"}, 104},
        {{"my-nightly-backup.py"}, std::nullopt},
        {{"averyveryverylongname"}, 105},
        {{"averyveryverylother"}, 106},
        {{"zanbaruq"}, std::nullopt},
        {{"odd) Z 1 (name"}, 108},
        {{"fifteen-bytes-x"}, 109},
        {{"fifteen-bytes-xy"}, std::nullopt},  // comm matches, nothing confirms the rest
        {{"rsyn"}, std::nullopt},
        {{"rsync2"}, std::nullopt},
        {{"/usr/bin/rsync"}, std::nullopt},  // a path is no name (the preference keeps names only)
        {{""}, std::nullopt},
        {{}, std::nullopt},
        {{"nothing", "make", "backup.py"}, 103},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& n : c.names) label += "[" + n + "]";
        EXPECT_EQ(programs::firstRunning(proc.path(), c.names, 107), c.found) << label;
    }
    EXPECT_EQ(programs::firstRunning(proc.file("missing"), {"rsync"}, 0), std::nullopt);
}

// A program of ours started under a name of its own; ended, with its children, with the object.
class Started {
public:
    explicit Started(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        GError* error = nullptr;
        // A group of its own, so that a script's children end with it.
        const GSpawnChildSetupFunc ownGroup = [](gpointer) { ::setpgid(0, 0); };
        EXPECT_TRUE(
            g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, ownGroup, nullptr, &pid_, &error))
            << (error ? error->message : "");
        if (error) g_error_free(error);
    }
    ~Started() { end(); }
    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    GPid pid_ = 0;
};

std::string copyOf(const TempDir& dir, const std::string& program, const std::string& name) {
    gchar* bytes = nullptr;
    gsize size = 0;
    EXPECT_TRUE(g_file_get_contents(program.c_str(), &bytes, &size, nullptr));
    const std::string path = dir.file(name);
    EXPECT_TRUE(g_file_set_contents(path.c_str(), bytes, static_cast<gssize>(size), nullptr));
    g_free(bytes);
    ::chmod(path.c_str(), 0755);
    return path;
}

// comm is read back as soon as the child has run exec; until then it is ours.
bool seen(const std::vector<std::string>& names, pid_t pid) {
    return spinUntil([&] { return programs::firstRunning("/proc", names, ::getpid()) == pid; }, 10000);
}

TEST(ProgramsRunning, RealProcessesShortLongAndScripts) {
    TempDir dir;
    const std::string shortName = "zbtj" + std::to_string(::getpid() % 10000);
    const std::string longName = "zbtestjob-with-a-long-name-" + std::to_string(::getpid());
    const std::string scriptName = "zbscript-" + std::to_string(::getpid() % 10000) + ".sh";
    {
        Started job({copyOf(dir, "/bin/sleep", shortName), "100"});
        EXPECT_TRUE(seen({shortName}, job.pid()));
        job.end();
        EXPECT_EQ(programs::firstRunning("/proc", {shortName}, ::getpid()), std::nullopt);
    }
    {
        Started job({copyOf(dir, "/bin/sleep", longName), "100"});
        EXPECT_TRUE(seen({longName}, job.pid()));
        EXPECT_EQ(programs::firstRunning("/proc", {longName.substr(0, 15) + "zz"}, ::getpid()), std::nullopt);
    }
    {
        // A `#!` script: comm is the script's name, though the interpreter runs.
        dir.write(scriptName, "#!/bin/sh\nsleep 100\nexit 0\n");
        ::chmod(dir.file(scriptName).c_str(), 0755);
        Started job({dir.file(scriptName)});
        EXPECT_TRUE(seen({scriptName}, job.pid()));
    }
    // Our own process never counts. It is given a name of its own for this: other tests of
    // this program may run beside it under the same name.
    char before[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, before), 0);
    const std::string ownName = "zbself" + std::to_string(::getpid() % 100000);
    ASSERT_EQ(::prctl(PR_SET_NAME, ownName.c_str()), 0);
    EXPECT_EQ(programs::firstRunning("/proc", {ownName}, ::getpid()), std::nullopt);
    ::prctl(PR_SET_NAME, before);
}

TEST(ProgramWatch, ReportsFromTheLoopThenEveryTenSecondsAtMost) {
    TempDir dir;
    const std::string name = "zbtw" + std::to_string(::getpid() % 10000);
    Started job({copyOf(dir, "/bin/sleep", name), "100"});
    ASSERT_TRUE(seen({name}, job.pid()));

    auto watch = ConditionWatch::create(Condition::ProgramRunning, {"nothing-such", name});
    ASSERT_TRUE(watch);
    Heard heard;
    heard.follow(*watch);
    EXPECT_FALSE(heard.duringWatch);
    EXPECT_TRUE(heard.reports.empty()) << "never from inside watch()";
    ASSERT_TRUE(spinUntil([&] { return !heard.reports.empty(); }));
    EXPECT_EQ(heard.reports, std::vector<bool>{true});

    job.end();
    // The next look: within ten seconds (GLib's second-aligned timer, so up to 11).
    ASSERT_TRUE(spinUntil([&] { return heard.reports.size() == 2; }, 12000));
    EXPECT_EQ(heard.reports, (std::vector<bool>{true, false}));
    // Nothing more while nothing changes.
    spinFor(200);
    EXPECT_EQ(heard.reports.size(), 2u);
}

TEST(ProgramWatch, AnEmptyListReportsOnceAndNothingIsLeftRunning) {
    auto watch = ConditionWatch::create(Condition::ProgramRunning, {});
    ASSERT_TRUE(watch);
    Heard heard;
    heard.follow(*watch);
    ASSERT_TRUE(spinUntil([&] { return !heard.reports.empty(); }));
    EXPECT_EQ(heard.reports, std::vector<bool>{false});
    // No timer: the loop has nothing left to do.
    EXPECT_FALSE(g_main_context_pending(nullptr));
    watch.reset();
}

TEST(ProgramWatch, NothingIsToldAfterTheWatchHasGone) {
    auto watch = ConditionWatch::create(Condition::ProgramRunning, {"anything"});
    Heard heard;
    heard.follow(*watch);
    watch.reset();
    spinFor(100);
    EXPECT_TRUE(heard.reports.empty());
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST(ProgramWatch, AvailableWhereProcIs) {
    EXPECT_EQ(whyUnavailable(Condition::ProgramRunning), std::nullopt);
}

TEST(FullscreenWatch, NoneWithoutAnXDisplay) {
    // GDK is not opened in this test: no display, no watch, and one line saying why.
    EXPECT_EQ(ConditionWatch::create(Condition::Fullscreen, {}), nullptr);
    const auto why = whyUnavailable(Condition::Fullscreen);
    ASSERT_TRUE(why);
    EXPECT_EQ(why->find('\n'), std::string::npos);
    EXPECT_TRUE(g_utf8_validate(why->c_str(), -1, nullptr));
}

TEST(FullscreenWatch, NoneInAWaylandSessionEvenThroughXWayland) {
    // Either sign of a Wayland session counts, whatever GDK talks to.
    for (const auto& [name, value] :
         {std::pair{"XDG_SESSION_TYPE", "wayland"}, std::pair{"WAYLAND_DISPLAY", "wayland-0"}}) {
        SCOPED_TRACE(name);
        const gchar* before = g_getenv(name);
        const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
        g_setenv(name, value, TRUE);
        EXPECT_EQ(ConditionWatch::create(Condition::Fullscreen, {}), nullptr);
        const auto why = whyUnavailable(Condition::Fullscreen);
        ASSERT_TRUE(why);
        EXPECT_NE(why->find("Wayland"), std::string::npos) << *why;
        if (saved) {
            g_setenv(name, saved->c_str(), TRUE);
        } else {
            g_unsetenv(name);
        }
    }
}

// ---- media players on a private session bus ----

constexpr const char* kPlayerXml =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "</interface></node>";

// A media player of its own connection. Made with `context`, it is dispatched there: one
// that nobody turns never answers.
class FakePlayer {
public:
    FakePlayer(const std::string& suffix, std::string status, GMainContext* context = nullptr)
        : status_(std::move(status)) {
        if (context) g_main_context_push_thread_default(context);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPlayerXml, nullptr);
        static const GDBusInterfaceVTable vtable = {nullptr, getProperty, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(node);
        if (context) g_main_context_pop_thread_default(context);
        if (!suffix.empty()) own("org.mpris.MediaPlayer2." + suffix);
    }
    ~FakePlayer() {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    void own(const std::string& name) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        ASSERT_TRUE(reply);
        g_variant_unref(reply);
    }

    // Tells the change with its value, or (`invalidate`) only that it changed.
    void set(const std::string& status, bool invalidate = false) {
        status_ = status;
        GVariantBuilder changed, gone;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_init(&gone, G_VARIANT_TYPE("as"));
        if (invalidate)
            g_variant_builder_add(&gone, "s", "PlaybackStatus");
        else
            g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status.c_str()));
        g_dbus_connection_emit_signal(
            connection_, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, &gone), nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                 gpointer self) {
        return g_variant_new_string(static_cast<FakePlayer*>(self)->status_.c_str());
    }

    std::string status_;
    GDBusConnection* connection_ = nullptr;
};

class MediaWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        // The watch ends, and whatever it still had on its way, before the bus goes.
        watch_.reset();
        spinFor(50);
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    std::shared_ptr<ConditionWatch> watch_ = ConditionWatch::create(Condition::MediaPlaying, {});
    Heard heard_;

private:
    GTestDBus* bus_ = nullptr;
};

TEST_F(MediaWatchTest, FollowsPlayersThatComeChangeAndGo) {
    ASSERT_TRUE(watch_);
    EXPECT_EQ(whyUnavailable(Condition::MediaPlaying), std::nullopt);
    heard_.follow(*watch_);
    EXPECT_FALSE(heard_.duringWatch);
    ASSERT_TRUE(spinUntil([&] { return !heard_.reports.empty(); }));
    EXPECT_EQ(heard_.reports, std::vector<bool>{false});

    auto player = std::make_unique<FakePlayer>("fake", "Playing");
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 2; }));
    player->set("Paused");
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 3; }));
    // Only said to have changed: asked again.
    player->set("Playing", true);
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 4; }));
    // A change of another interface, or from a connection that owns no player name, is none.
    FakePlayer stranger("", "Stopped");
    stranger.set("Playing");
    player->set("Playing");
    spinFor(200);
    EXPECT_EQ(heard_.reports.size(), 4u);
    // Gone while playing (as when killed): its name goes with its connection.
    player.reset();
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 5; }));
    EXPECT_EQ(heard_.reports, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(MediaWatchTest, APlayerAlreadyPlayingIsTheFirstReport) {
    FakePlayer stopped("one", "Stopped");
    FakePlayer playing("two", "Playing");
    heard_.follow(*watch_);
    ASSERT_TRUE(spinUntil([&] { return !heard_.reports.empty(); }));
    EXPECT_EQ(heard_.reports, std::vector<bool>{true});
    // One connection with two player names plays until both have gone.
    playing.own("org.mpris.MediaPlayer2.two.instance2");
    playing.set("Stopped");
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 2; }));
    EXPECT_EQ(heard_.reports, (std::vector<bool>{true, false}));
}

TEST_F(MediaWatchTest, APlayerThatNeverAnswersHoldsNothingUp) {
    GMainContext* nobody = g_main_context_new();
    {
        FakePlayer hung("hung", "Playing", nobody);
        FakePlayer playing("two", "Playing");
        heard_.follow(*watch_);
        // Told at once that one plays, without the hung one's answer.
        ASSERT_TRUE(spinUntil([&] { return !heard_.reports.empty(); }));
        EXPECT_EQ(heard_.reports, std::vector<bool>{true});
    }
    g_main_context_unref(nobody);
}

TEST_F(MediaWatchTest, AHungPlayerAloneCountsAsNotPlayingAndTheLoopRunsMeanwhile) {
    GMainContext* nobody = g_main_context_new();
    {
        FakePlayer hung("hung", "Playing", nobody);
        int ticks = 0;
        const guint tick = g_timeout_add(
            100,
            [](gpointer count) -> gboolean {
                ++*static_cast<int*>(count);
                return G_SOURCE_CONTINUE;
            },
            &ticks);
        heard_.follow(*watch_);
        ASSERT_TRUE(spinUntil([&] { return !heard_.reports.empty(); }));
        g_source_remove(tick);
        EXPECT_EQ(heard_.reports, std::vector<bool>{false});
        EXPECT_GT(ticks, 10) << "the main loop turned while the player was asked";
    }
    g_main_context_unref(nobody);
}

TEST_F(MediaWatchTest, ANameFloodIsCut) {
    FakePlayer flood("", "Stopped");
    for (int i = 0; i < 300; ++i) flood.own("org.mpris.MediaPlayer2.flood" + std::to_string(i));
    heard_.follow(*watch_);
    ASSERT_TRUE(spinUntil([&] { return !heard_.reports.empty(); }));
    EXPECT_EQ(heard_.reports, std::vector<bool>{false});
    // The first 256 names are followed: a player past them is not heard.
    FakePlayer late("late", "Playing");
    flood.set("Playing");
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 2; }));
    EXPECT_EQ(heard_.reports, (std::vector<bool>{false, true}));
    late.set("Playing");
    flood.set("Stopped");
    ASSERT_TRUE(spinUntil([&] { return heard_.reports.size() == 3; }));
    EXPECT_EQ(heard_.reports, (std::vector<bool>{false, true, false}));
}

TEST_F(MediaWatchTest, NothingIsToldAfterTheWatchHasGone) {
    FakePlayer playing("one", "Playing");
    heard_.follow(*watch_);
    watch_.reset();
    spinFor(300);
    playing.set("Stopped");
    spinFor(100);
    EXPECT_TRUE(heard_.reports.empty());
}

}  // namespace
}  // namespace platform::gtk
