// The preference file: values, writes, and files that cannot be used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/linux/file_watch.h"
#include "platform/linux/preferences.h"
#include "platform/linux/small_file.h"
#include "platform/linux/tests/test_files.h"

namespace platform::xdg {
namespace {

using testfiles::TempDir;

TEST(Preferences, ValuesAsStored) {
    TempDir dir;
    PreferenceFile prefs(dir.file("zanbaruq/preferences.conf"));
    EXPECT_FALSE(prefs.read("showHints")) << "no file: nothing stored";

    // A file of exactly the size limit is still read.
    const std::string head = "[Preferences]\nshowHints=false\n#";
    const std::string atLimit = head + std::string(kSmallFileLimit - head.size() - 1, 'x') + "\n";

    struct Case {
        const char* name;
        std::string text;
        std::optional<DefaultsValue> expected;
    };
    const Case cases[] = {
        {"true", "[Preferences]\nshowHints=true\n", DefaultsValue(true)},
        {"false", "[Preferences]\nshowHints=false\n", DefaultsValue(false)},
        {"a number is text", "[Preferences]\nshowHints=1\n", DefaultsValue(std::string("1"))},
        {"other words are text", "[Preferences]\nshowHints=no\n", DefaultsValue(std::string("no"))},
        {"empty", "[Preferences]\nshowHints=\n", DefaultsValue(std::string(""))},
        {"not UTF-8", "[Preferences]\nshowHints=\xff\xfe\n", DefaultsValue(std::string("\xff\xfe"))},
        {"another key", "[Preferences]\nother=false\n", std::nullopt},
        {"an empty file", "", std::nullopt},
        {"at the size limit", atLimit, DefaultsValue(false)},
    };
    for (const auto& c : cases) {
        dir.write("zanbaruq/preferences.conf", c.text);
        EXPECT_EQ(prefs.read("showHints"), c.expected) << c.name;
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

// What lies at a path, as lstat tells it: the kind, and a link's target or a file's text.
std::string describe(const std::string& path) {
    GStatBuf info;
    if (g_lstat(path.c_str(), &info) != 0) return "nothing";
    if (S_ISLNK(info.st_mode)) {
        gchar* target = g_file_read_link(path.c_str(), nullptr);
        std::string out = std::string("link to ") + (target ? target : "?");
        g_free(target);
        return out;
    }
    if (S_ISFIFO(info.st_mode)) return "FIFO";
    if (S_ISSOCK(info.st_mode)) return "socket";
    if (S_ISDIR(info.st_mode)) return "folder";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "device";
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return "unreadable file";
    // Short texts as they are; long ones by their size and checksum.
    std::string out;
    if (length <= 80) {
        out = "file: " + std::string(text, length);
    } else {
        gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text), length);
        out = "file of " + std::to_string(length) + " bytes, SHA-256 " + sum;
        g_free(sum);
    }
    g_free(text);
    return out;
}

void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);  // the socket file stays
}

TEST(Preferences, UnusableFilesReadAsNothingAndAreKeptAsideOnWrite) {
    const std::string head = "[Preferences]\nshowHints=false\n#";
    const std::string overLimit = head + std::string(kSmallFileLimit - head.size(), 'x') + "\n";
    using Make = std::function<void(const TempDir&, const std::string&)>;
    auto text = [](std::string t) -> Make {
        return [t](const TempDir&, const std::string& p) {
            ASSERT_TRUE(g_file_set_contents(p.c_str(), t.data(), gssize(t.size()), nullptr));
        };
    };
    auto fifo = [](const TempDir&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); };
    auto linkTo = [](std::string target) -> Make {
        return [target](const TempDir& d, const std::string& p) {
            ASSERT_EQ(symlink((target[0] == '/' ? target : d.file(target)).c_str(), p.c_str()), 0);
        };
    };
    struct Case {
        const char* name;
        Make make;
        std::string leadsTo;  // what a link leads to, relative to the folder; it must stay as it was
    };
    std::vector<Case> cases = {
        {"no group line", text("no group\n[Preferences]\nshowHints=false\n"), {}},
        {"an unclosed group", text("[unclosed\nshowHints=false\n"), {}},
        {"a byte over the size limit", text(overLimit), {}},
        {"a FIFO", fifo, {}},
        {"a socket", [](const TempDir&, const std::string& p) { makeSocket(p); }, {}},
        {"a folder", [](const TempDir&, const std::string& p) { ASSERT_EQ(g_mkdir(p.c_str(), 0700), 0); }, {}},
        {"a link to a device", linkTo("/dev/null"), "/dev/null"},
        {"a link to a FIFO",
         [&](const TempDir& d, const std::string& p) {
             fifo(d, d.file("fifo"));
             linkTo("fifo")(d, p);
         },
         "fifo"},
        {"a link to nothing", linkTo("nowhere"), "nowhere"},
    };
    if (geteuid() != 0)  // root reads it all the same
        cases.push_back({"an unreadable file",
                         [&](const TempDir& d, const std::string& p) {
                             text("[Preferences]\nshowHints=false\n")(d, p);
                             ASSERT_EQ(g_chmod(p.c_str(), 0), 0);
                         },
                         {}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.makeDir("zanbaruq");
        const std::string path = dir.file("zanbaruq/preferences.conf");
        c.make(dir, path);
        const std::string leadsTo = c.leadsTo.empty() || c.leadsTo[0] == '/' ? c.leadsTo : dir.file(c.leadsTo);
        const std::string before = describe(path), targetBefore = describe(leadsTo);
        PreferenceFile prefs(path);

        std::optional<DefaultsValue> value = DefaultsValue(true);
        const bool answered = testfiles::returns([&] { value = prefs.read("showHints"); },
                                                 [&] {  // let a reader blocked on the FIFO go
                                                     const int fd = ::open(path.c_str(), O_WRONLY);
                                                     if (fd >= 0) ::close(fd);
                                                 });
        ASSERT_TRUE(answered) << "the read blocked";
        EXPECT_FALSE(value) << "counts as nothing stored";
        EXPECT_EQ(describe(path), before) << "reading changes nothing";

        ASSERT_TRUE(prefs.writeBool("showHints", false));
        EXPECT_EQ(describe(path + ".bad"), before) << "set aside as it was";
        EXPECT_EQ(prefs.read("showHints"), DefaultsValue(false));
        if (!leadsTo.empty()) {
            EXPECT_EQ(describe(leadsTo), targetBefore) << "what the link led to is untouched";
        }
    }
}

TEST(Preferences, EveryFileSetAsideIsKept) {
    TempDir dir;
    PreferenceFile prefs(dir.file("p.conf"));
    // Someone's own files already carry the next names: neither is replaced or followed.
    dir.write("p.conf.bad.1", "mine");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("p.conf.bad.2").c_str()), 0);

    const std::string bad[] = {"[first\n", "second\n", "[third\n"};
    for (const auto& text : bad) {
        dir.write("p.conf", text);
        ASSERT_TRUE(prefs.writeBool("showHints", false)) << text;
        EXPECT_EQ(prefs.read("showHints"), DefaultsValue(false));
    }
    EXPECT_EQ(dir.read("p.conf.bad"), bad[0]);
    EXPECT_EQ(dir.read("p.conf.bad.1"), "mine");
    EXPECT_EQ(describe(dir.file("p.conf.bad.2")), "link to " + dir.file("victim"));
    EXPECT_FALSE(dir.exists("victim"));
    EXPECT_EQ(dir.read("p.conf.bad.3"), bad[1]);
    EXPECT_EQ(dir.read("p.conf.bad.4"), bad[2]);
}

TEST(Preferences, ALinkIsReadAndReplacedNeverWrittenThrough) {
    TempDir dir;
    dir.write("dotfiles/preferences.conf", "[Preferences]\nshowHints=false\n");
    dir.makeDir("zanbaruq");
    ASSERT_EQ(symlink(dir.file("dotfiles/preferences.conf").c_str(), dir.file("zanbaruq/preferences.conf").c_str()), 0);
    PreferenceFile prefs(dir.file("zanbaruq/preferences.conf"));
    EXPECT_EQ(prefs.read("showHints"), DefaultsValue(false));

    ASSERT_TRUE(prefs.writeBool("showHints", true));
    EXPECT_EQ(prefs.read("showHints"), DefaultsValue(true));
    EXPECT_EQ(describe(dir.file("zanbaruq/preferences.conf")).rfind("file: ", 0), 0u) << "the link was replaced";
    EXPECT_EQ(dir.read("dotfiles/preferences.conf"), "[Preferences]\nshowHints=false\n");
    EXPECT_FALSE(dir.exists("zanbaruq/preferences.conf.bad"));
}

TEST(Preferences, UnwritableFolderWritesNothing) {
    TempDir dir;
    dir.write("file", "x");  // a file where the folder should be: not even root can write there
    PreferenceFile prefs(dir.file("file/zanbaruq/preferences.conf"));
    std::string why;
    EXPECT_FALSE(prefs.writeBool("showHints", false, &why));
    EXPECT_NE(why.find(std::strerror(ENOTDIR)), std::string::npos) << "a reason for the log line: " << why;
    EXPECT_FALSE(prefs.read("showHints"));
    EXPECT_EQ(dir.read("file"), "x");
}

using List = std::vector<std::string>;

TEST(Preferences, ListsAsStored) {
    TempDir dir;
    PreferenceFile prefs(dir.file("p.conf"));
    EXPECT_FALSE(prefs.readList("keepAwakeWhileRunning")) << "no file: nothing stored";
    struct Case {
        const char* name;
        std::string value;  // as written after "keepAwakeWhileRunning="
        std::optional<List> expected;
    };
    const Case cases[] = {
        {"the key file's own form", "rsync;make;", List{"rsync", "make"}},
        {"without the last separator", "rsync;make", List{"rsync", "make"}},
        {"a single text is a list of one", "rsync", List{"rsync"}},
        {"a boolean's text too", "true", List{"true"}},
        {"empty", "", List{}},
        {"an escaped separator", "a\\;b;c;", List{"a;b", "c"}},
        {"escaped white space and backslash", "\\sx;y\\\\z;", List{" x", "y\\z"}},
        {"Arabic", "مشغّل;", List{"مشغّل"}},
        {"not UTF-8", "\xff\xfe;", std::nullopt},
        {"a broken escape", "a\\qb;", std::nullopt},
    };
    for (const auto& c : cases) {
        dir.write("p.conf", "[Preferences]\nkeepAwakeWhileRunning=" + c.value + "\n");
        EXPECT_EQ(prefs.readList("keepAwakeWhileRunning"), c.expected) << c.name;
    }
    dir.write("p.conf", "[Preferences]\nother=a;\n");
    EXPECT_FALSE(prefs.readList("keepAwakeWhileRunning")) << "another key";
}

TEST(Preferences, ListsRoundTripAndRefuseWhatWouldNotReadBack) {
    TempDir dir;
    PreferenceFile prefs(dir.file("p.conf"));
    const List lists[] = {
        {},
        {"rsync"},
        {"a;b", " leading", "trailing ", "back\\slash", "مشغّل", "a=b", "#c", "[d]"},
    };
    for (const auto& list : lists) {
        ASSERT_TRUE(prefs.writeList("keepAwakeWhileRunning", list));
        EXPECT_EQ(prefs.readList("keepAwakeWhileRunning"), list);
    }
    const std::string before = dir.read("p.conf");
    for (const List& bad : {List{"ok", "\xff"}, List{std::string("a\0b", 3)}}) {
        std::string why;
        EXPECT_FALSE(prefs.writeList("keepAwakeWhileRunning", bad, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(dir.read("p.conf"), before) << "nothing written";
    }
}

// Runs the main loop until `count` has passed `before`; the time limit is a fallback against a
// hang, not a measure.
bool toldAfter(const int& count, int before) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    struct Wait {
        const int& count;
        int before;
        GMainLoop* loop;
    } wait{count, before, loop};
    const guint check = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            if (w->count > w->before) g_main_loop_quit(w->loop);
            return G_SOURCE_CONTINUE;
        },
        &wait);
    const guint limit = g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(check);
    if (count <= before) {
        g_main_loop_unref(loop);
        return false;
    }
    g_source_remove(limit);
    g_main_loop_unref(loop);
    return true;
}

TEST(Preferences, TheWatchHearsEveryWayTheFileChanges) {
    TempDir dir;
    // Neither the file nor its folders exist yet.
    const std::string path = dir.file("config/zanbaruq/p.conf");
    int told = 0;
    FileWatch watch(path, [&] { ++told; });
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const auto replace = [&](const std::string& text) {
        dir.write("config/zanbaruq/p.conf.new", text);
        ASSERT_EQ(std::rename(dir.file("config/zanbaruq/p.conf.new").c_str(), path.c_str()), 0);
    };
    const Step steps[] = {
        {"its folders made, then the file", [&] { dir.write("config/zanbaruq/p.conf", "[Preferences]\n"); }},
        {"a rename over it", [&] { replace("[Preferences]\nnotifyAtEnd=false\n"); }},
        {"a line appended",
         [&] {
             std::FILE* f = std::fopen(path.c_str(), "a");
             ASSERT_NE(f, nullptr);
             std::fputs("allowDisplaySleep=true\n", f);
             std::fclose(f);
         }},
        {"our own write", [&] { ASSERT_TRUE(PreferenceFile(path).writeBool("showHints", true)); }},
        {"removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }},
        {"its folder removed", [&] { ASSERT_EQ(::rmdir(dir.file("config/zanbaruq").c_str()), 0); }},
        {"the folder and the file back", [&] { dir.write("config/zanbaruq/p.conf", "[Preferences]\n"); }},
        {"a rename over it again", [&] { replace("[Preferences]\nnotifyAtEnd=true\n"); }},
    };
    for (const auto& step : steps) {
        const int before = told;
        step.change();
        EXPECT_TRUE(toldAfter(told, before)) << step.name;
    }
}

TEST(Preferences, TheStoreTellsItsObserverAndListenersAfterItsOwnWrites) {
    TempDir dir;
    KeyFileDefaults store(dir.file("zanbaruq/p.conf"));
    int observed = 0, listened = 0, replaced = 0;
    store.observeChanges([&] { ++observed; });
    const unsigned handle = store.addListener([&] { ++listened; });

    store.setStringList({"rsync", "make"}, "keepAwakeWhileRunning");
    EXPECT_EQ(observed + listened, 0) << "never from inside the set call";
    EXPECT_TRUE(toldAfter(observed, 0));
    EXPECT_TRUE(toldAfter(listened, 0));
    EXPECT_EQ(store.stringListForKey("keepAwakeWhileRunning"), (List{"rsync", "make"}));

    // A later observer replaces the first; a listener removed hears nothing more.
    store.observeChanges([&] { ++replaced; });
    store.removeListener(handle);
    const int observedBefore = observed, listenedBefore = listened;
    store.setBool(true, "allowDisplaySleep");
    EXPECT_TRUE(toldAfter(replaced, 0));
    EXPECT_EQ(observed, observedBefore);
    EXPECT_EQ(listened, listenedBefore);

    // An observer may end the watch while it is told.
    store.observeChanges([&] {
        ++replaced;
        store.observeChanges({});
    });
    const int before = replaced;
    store.setInteger(40, "batteryGuardPercent");
    EXPECT_TRUE(toldAfter(replaced, before));
}

}  // namespace
}  // namespace platform::xdg
