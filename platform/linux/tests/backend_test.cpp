// The GTK backend's own logic: styled text as markup, the preference file, the autostart
// entry, GLib timers and main queue, and where a run finds its files.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <pango/pango.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/image.h"
#include "platform/linux/autostart.h"
#include "platform/linux/locations.h"
#include "platform/linux/markup.h"
#include "platform/linux/preferences.h"
#include "platform/timer.h"

namespace platform::gtk {
namespace {

class TempDir {
public:
    TempDir() {
        gchar* dir = g_dir_make_tmp("zb-backend-XXXXXX", nullptr);
        path_ = dir;
        g_free(dir);
    }
    ~TempDir() { removeTree(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        gchar* dir = g_path_get_dirname(file(name).c_str());
        g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        std::ofstream(file(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return g_file_test(file(name).c_str(), G_FILE_TEST_EXISTS); }

private:
    static void removeTree(const std::string& path) {
        if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const gchar* name = g_dir_read_name(dir)) {
                std::string child = path + "/" + name;
                if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                    removeTree(child);
                else
                    g_unlink(child.c_str());
            }
            g_dir_close(dir);
        }
        g_rmdir(path.c_str());
    }
    std::string path_;
};

// ---- styled text ----

TextAttributes style(double size, bool secondary, WritingDirection direction) {
    auto p = ParagraphStyle::create();
    p->setAlignment(TextAlignment::Right);
    p->setBaseWritingDirection(direction);
    return TextAttributes{Font::menuFontOfSize(size), secondary ? std::optional(Color::SecondaryLabel) : std::nullopt, p};
}

TEST(Markup, RunsBecomeEscapedSpans) {
    const std::string rlm = "\u200F";
    struct Case {
        const char* name;
        AttributedString text;
        std::string expected;
    };
    AttributedString twoLines("اسهر", style(0, false, WritingDirection::RightToLeft));
    twoLines.appendAttributedString(AttributedString("\nسطر <ثانٍ> & \"آخر\"", style(11, true, WritingDirection::RightToLeft)));
    const Case cases[] = {
        {"plain text is escaped", AttributedString("a<b>&c'd\"", {}), "a&lt;b&gt;&amp;c&apos;d&quot;"},
        {"markup in a title stays text", AttributedString("<span size=\"99999\">x</span>", {}),
         "&lt;span size=&quot;99999&quot;&gt;x&lt;/span&gt;"},
        {"size 0 is the standard size", AttributedString("x", style(0, false, WritingDirection::LeftToRight)), "x"},
        {"a size in points", AttributedString("x", style(9.5, false, WritingDirection::LeftToRight)), "<span size=\"9728\">x</span>"},
        {"an absurd size is capped", AttributedString("x", style(1e300, false, WritingDirection::LeftToRight)),
         "<span size=\"1024000\">x</span>"},
        {"right-to-left paragraphs start with a mark", twoLines,
         rlm + "اسهر" + "<span size=\"11264\" fgalpha=\"55%\">\n" + rlm + "سطر &lt;ثانٍ&gt; &amp; &quot;آخر&quot;</span>"},
    };
    for (const auto& c : cases) EXPECT_EQ(markupFor(c.text), c.expected) << c.name;
}

TEST(Markup, EveryEscapedTitleParsesAsMarkup) {
    for (const char* title : {"<", "&amp;", "</span>", "\x01\x02", "a\nb", "🐺 & 👑"}) {
        std::string m = markupFor(AttributedString(title, style(11, true, WritingDirection::RightToLeft)));
        EXPECT_TRUE(pango_parse_markup(m.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) << m;
    }
}

// ---- preferences ----

TEST(Preferences, ValuesAsStored) {
    TempDir dir;
    PreferenceFile prefs(dir.file("zanbaruq/preferences.conf"));
    EXPECT_FALSE(prefs.read("showHints")) << "no file: nothing stored";

    struct Case {
        const char* line;
        std::optional<DefaultsValue> expected;
    };
    const Case cases[] = {
        {"showHints=true", DefaultsValue(true)},
        {"showHints=false", DefaultsValue(false)},
        {"showHints=1", DefaultsValue(std::string("1"))},
        {"showHints=no", DefaultsValue(std::string("no"))},
        {"showHints=", DefaultsValue(std::string(""))},
        {"showHints=\xff\xfe", DefaultsValue(std::string("\xff\xfe"))},
        {"other=false", std::nullopt},
    };
    for (const auto& c : cases) {
        dir.write("zanbaruq/preferences.conf", std::string("[Preferences]\n") + c.line + "\n");
        EXPECT_EQ(prefs.read("showHints"), c.expected) << c.line;
    }
}

TEST(Preferences, WritesKeepOtherKeysAndRoundTrip) {
    TempDir dir;
    PreferenceFile prefs(dir.file("a/b/preferences.conf"));
    ASSERT_TRUE(prefs.writeBool("showHints", false)) << "folders are made as needed";
    EXPECT_EQ(prefs.read("showHints"), DefaultsValue(false));

    dir.write("a/b/preferences.conf", "# mine\n[Preferences]\nshowHints=whatever\nkept=1\n[Other]\nx=y\n");
    ASSERT_TRUE(prefs.writeBool("showHints", true));
    EXPECT_EQ(prefs.read("showHints"), DefaultsValue(true));
    EXPECT_EQ(prefs.read("kept"), DefaultsValue(std::string("1")));
    std::string text = dir.read("a/b/preferences.conf");
    EXPECT_NE(text.find("# mine"), std::string::npos);
    EXPECT_NE(text.find("[Other]"), std::string::npos);
}

TEST(Preferences, CorruptFileReadsAsNothingAndIsKeptAsideOnWrite) {
    TempDir dir;
    for (const std::string bad : {"no group\n[Preferences]\nshowHints=false\n", "[unclosed\nshowHints=false\n"}) {
        dir.write("p.conf", bad);
        PreferenceFile prefs(dir.file("p.conf"));
        EXPECT_FALSE(prefs.read("showHints"));
        EXPECT_EQ(dir.read("p.conf"), bad) << "reading never changes the file";
        ASSERT_TRUE(prefs.writeBool("showHints", false));
        EXPECT_EQ(dir.read("p.conf.bad"), bad);
        EXPECT_EQ(prefs.read("showHints"), DefaultsValue(false));
        g_unlink(dir.file("p.conf.bad").c_str());
    }
}

TEST(Preferences, UnwritableFolderWritesNothing) {
    TempDir dir;
    dir.write("file", "x");  // a file where the folder should be: not even root can write there
    PreferenceFile prefs(dir.file("file/zanbaruq/preferences.conf"));
    EXPECT_FALSE(prefs.writeBool("showHints", false));
    EXPECT_FALSE(prefs.read("showHints"));
}

// ---- autostart ----

TEST(Autostart, ExecArgumentQuoting) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/usr/bin/zanbaruq", "/usr/bin/zanbaruq"},
        {"/opt/my apps/zanbaruq", "\"/opt/my apps/zanbaruq\""},
        {"/opt/a\"b/z", "\"/opt/a\\\"b/z\""},
        {"/opt/$HOME/`x`/z", "\"/opt/\\$HOME/\\`x\\`/z\""},
        {"/opt/back\\slash/z", "\"/opt/back\\\\slash/z\""},
        {"/opt/100%/z", "/opt/100%%/z"},
        {"/opt/it's (mine)/z", "\"/opt/it's (mine)/z\""},
        {"/opt/زنبروق/z", "/opt/زنبروق/z"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteExecArgument(c.path), c.expected) << c.path;
}

TEST(Autostart, StatusFollowsTheEntryThatApplies) {
    struct Case {
        const char* name;
        const char* user;    // nullptr: no user entry
        const char* system;  // nullptr: no system entry
        AppServiceStatus expected;
    };
    const char* entry = "[Desktop Entry]\nType=Application\nExec=z\n";
    const char* hidden = "[Desktop Entry]\nType=Application\nExec=z\nHidden=true\n";
    const Case cases[] = {
        {"none", nullptr, nullptr, AppServiceStatus::NotRegistered},
        {"user entry", entry, nullptr, AppServiceStatus::Enabled},
        {"user entry, Hidden=false", "[Desktop Entry]\nExec=z\nHidden=false\n", nullptr, AppServiceStatus::Enabled},
        {"hidden user entry", hidden, nullptr, AppServiceStatus::NotRegistered},
        {"not a desktop entry", "garbage", nullptr, AppServiceStatus::NotRegistered},
        {"system entry", nullptr, entry, AppServiceStatus::Enabled},
        {"system entry hidden by the user's", hidden, entry, AppServiceStatus::NotRegistered},
        {"broken user entry hides the system's", "garbage", entry, AppServiceStatus::NotRegistered},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.user) dir.write("user/zanbaruq.desktop", c.user);
        if (c.system) dir.write("system/zanbaruq.desktop", c.system);
        AutostartEntry a(dir.file("user"), {dir.file("system")}, "/usr/bin/zanbaruq");
        EXPECT_EQ(a.status(), c.expected) << c.name;
    }
}

TEST(Autostart, EnableWritesAnEntryThatStartsThisProgram) {
    TempDir dir;
    AutostartEntry a(dir.file("config/autostart"), {}, "/opt/my apps/zanbaruq");
    Error error;
    ASSERT_TRUE(a.enable(&error)) << error.localizedDescription;
    EXPECT_EQ(a.status(), AppServiceStatus::Enabled);

    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, a.userPath().c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 1);
    EXPECT_STREQ(argv[0], "/opt/my apps/zanbaruq");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(file);

    ASSERT_TRUE(a.disable(&error));
    EXPECT_FALSE(dir.exists("config/autostart/zanbaruq.desktop"));
    EXPECT_EQ(a.status(), AppServiceStatus::NotRegistered);
    EXPECT_TRUE(a.disable(&error)) << "already off is no failure";
}

TEST(Autostart, DisablingASystemWideEntryHidesIt) {
    TempDir dir;
    dir.write("system/zanbaruq.desktop", "[Desktop Entry]\nType=Application\nExec=z\n");
    AutostartEntry a(dir.file("user"), {dir.file("system")}, "/usr/bin/zanbaruq");
    ASSERT_EQ(a.status(), AppServiceStatus::Enabled);
    ASSERT_TRUE(a.disable(nullptr));
    EXPECT_EQ(a.status(), AppServiceStatus::NotRegistered);
    EXPECT_TRUE(dir.exists("system/zanbaruq.desktop"));
    ASSERT_TRUE(a.enable(nullptr));
    EXPECT_EQ(a.status(), AppServiceStatus::Enabled);
}

TEST(Autostart, UnwritableFolderFailsWithTheSystemsReason) {
    TempDir dir;
    dir.write("config", "a file where the folder should be");
    AutostartEntry a(dir.file("config/autostart"), {}, "/usr/bin/zanbaruq");
    Error error;
    EXPECT_FALSE(a.enable(&error));
    EXPECT_NE(error.localizedDescription.find(g_strerror(ENOTDIR)), std::string::npos) << error.localizedDescription;
    EXPECT_EQ(a.status(), AppServiceStatus::NotRegistered);
}

// ---- timers and the main queue ----

// Turns the default main context until `done` or the deadline; false on timeout.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    bool timedOut = false;
    guint guard = g_timeout_add(timeoutMs, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut);
    while (!done() && !timedOut && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    if (!timedOut) g_source_remove(guard);
    return done();
}

void spinFor(int ms) {
    bool over = false;
    g_timeout_add(ms, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

TEST(Timers, FirstFireIsOneIntervalAfterCreation) {
    int fired = 0;
    const gint64 start = g_get_monotonic_time();
    gint64 firstAt = 0;
    auto t = Timer::scheduledTimer(0.2, true, [&](Timer&) {
        if (fired++ == 0) firstAt = g_get_monotonic_time();
    });
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(fired, 0) << "never at once";
    ASSERT_TRUE(spinUntil([&] { return fired >= 3; }));
    EXPECT_GE(firstAt - start, 190 * 1000);
    t->invalidate();
}

TEST(Timers, RepeatsKeepTheirScheduleWhenABlockRunsLate) {
    // Each fire takes 30 ms of a 100 ms interval; the tenth fire must still come about
    // 1 s after creation, not 1.3 s, or a countdown would skip seconds over time.
    int fired = 0;
    const gint64 start = g_get_monotonic_time();
    gint64 tenthAt = 0;
    auto t = Timer::scheduledTimer(0.1, true, [&](Timer&) {
        g_usleep(30 * 1000);
        if (++fired == 10) tenthAt = g_get_monotonic_time();
    });
    ASSERT_TRUE(spinUntil([&] { return fired >= 10; }, 5000));
    t->invalidate();
    const gint64 firedAfterUs = tenthAt - start;
    EXPECT_GE(firedAfterUs, 1000 * 1000);
    EXPECT_LT(firedAfterUs, 1250 * 1000);  // drifting, it would be 1.27 s or more
}

TEST(Timers, InvalidateStopsAndReleasesTheTimer) {
    struct Case {
        const char* name;
        bool repeats;
        bool invalidateInBlock;
    };
    for (const Case& c : {Case{"repeating, stopped from its own block", true, true},
                          Case{"repeating, stopped from outside", true, false}, Case{"one-shot", false, false}}) {
        int fired = 0;
        auto holder = std::make_shared<int>(0);  // stands for what the block holds
        std::weak_ptr<int> held = holder;
        auto t = Timer::scheduledTimer(0.05, c.repeats, [&, holder, c](Timer& self) {
            ++fired;
            if (c.invalidateInBlock) self.invalidate();
        });
        holder.reset();
        std::weak_ptr<Timer> weak = t;
        ASSERT_TRUE(spinUntil([&] { return fired >= 1; })) << c.name;
        if (!c.invalidateInBlock && c.repeats) t->invalidate();
        EXPECT_FALSE(t->isValid()) << c.name;
        t.reset();
        spinFor(200);
        EXPECT_EQ(fired, 1) << c.name;
        EXPECT_TRUE(weak.expired()) << c.name << ": the main loop let go of it";
        EXPECT_TRUE(held.expired()) << c.name << ": and of its block";
    }
}

TEST(MainQueue, TasksFromOtherThreadsRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> offMain{false};
    const auto mainThread = std::this_thread::get_id();
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            dispatchAsyncMain([&, i] {
                if (std::this_thread::get_id() != mainThread) offMain = true;
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);

    bool ran = false;
    dispatchAsyncMain([&] { ran = true; });
    EXPECT_FALSE(ran) << "later, never inside the call";
    ASSERT_TRUE(spinUntil([&] { return ran; }));
}

// ---- files of the run ----

TEST(Locations, BuildTreeOrInstalledLayout) {
    TempDir dir;
    g_mkdir_with_parents(dir.file("build/bin").c_str(), 0700);
    g_mkdir_with_parents(dir.file("prefix/bin").c_str(), 0700);
    ASSERT_EQ(symlink(dir.file("build").c_str(), dir.file("link").c_str()), 0);
    BuildConfig config{dir.file("build/bin"), dir.file("build/tools"), "/usr/libexec/zanbaruq", "/usr/share/zanbaruq"};

    Locations built = locate(dir.file("build/bin/zanbaruq"), config);
    EXPECT_EQ(built.resourceDirs, std::vector<std::string>{dir.file("build/bin")});
    EXPECT_EQ(built.toolDir, dir.file("build/tools"));

    Locations linked = locate(dir.file("link/bin/zanbaruq"), config);
    EXPECT_EQ(linked.toolDir, dir.file("build/tools")) << "the same folder by another name";

    Locations installed = locate(dir.file("prefix/bin/zanbaruq"), config);
    EXPECT_EQ(installed.resourceDirs, (std::vector<std::string>{dir.file("prefix/share/zanbaruq"), "/usr/share/zanbaruq"}));
    EXPECT_EQ(installed.toolDir, "/usr/libexec/zanbaruq");

    Locations unknown = locate("", config);
    EXPECT_EQ(unknown.resourceDirs, std::vector<std::string>{"/usr/share/zanbaruq"});
    EXPECT_EQ(unknown.toolDir, "/usr/libexec/zanbaruq");
}

TEST(Images, OnlyWholeImagesLoad) {
    TempDir dir;
    auto good = Image::initWithContentsOfFile(ZB_RESOURCE_DIR "/menubar.png");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->pixelSize(), (Size{19, 19}));

    std::ifstream in(ZB_RESOURCE_DIR "/menubar.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.write("truncated.png", bytes.substr(0, 40));
    dir.write("text.png", "not a picture");
    for (const char* name : {"truncated.png", "text.png", "missing.png"})
        EXPECT_FALSE(Image::initWithContentsOfFile(dir.file(name))) << name;
}

}  // namespace
}  // namespace platform::gtk
