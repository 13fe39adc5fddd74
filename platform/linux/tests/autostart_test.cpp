// The autostart entry: its Exec line, its status, writing and removing it, the path it names
// after the program's file was replaced, and what desktops read of it.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/autostart.h"
#include "platform/linux/locations.h"
#include "platform/linux/tests/test_files.h"

namespace platform::xdg {
namespace {

using testfiles::TempDir;

// An executable file at `name` in `dir` (a copy of a small system program).
void makeProgram(const TempDir& dir, const std::string& name) {
    gchar* bytes = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents("/bin/sleep", &bytes, &length, nullptr));
    dir.write(name, std::string(bytes, length));
    g_free(bytes);
    ASSERT_EQ(g_chmod(dir.file(name).c_str(), 0755), 0);
}

// The program that the entry's Exec line starts.
std::string execProgram(const AutostartEntry& entry) {
    GKeyFile* file = g_key_file_new();
    std::string out;
    if (g_key_file_load_from_file(file, entry.userPath().c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
            out = argc == 1 ? argv[0] : "(" + std::to_string(argc) + " arguments)";
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return out;
}

// A key of the entry's [Desktop Entry] group as written (Name[ar] names a translation);
// "(none)" when it is not there.
std::string entryKey(const std::string& path, const char* key) {
    GKeyFile* file = g_key_file_new();
    std::string out = "(none)";
    const auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_TRANSLATIONS);
    if (g_key_file_load_from_file(file, path.c_str(), flags, nullptr)) {
        if (gchar* value = g_key_file_get_string(file, "Desktop Entry", key, nullptr)) {
            out = value;
            g_free(value);
        }
    }
    g_key_file_free(file);
    return out;
}

// What desktop-file-validate says of the file: empty when it finds nothing wrong.
std::string validatorComplaints(const std::string& path) {
    gchar* validator = g_find_program_in_path("desktop-file-validate");
    if (!validator) return "desktop-file-validate is missing (package desktop-file-utils)";
    gchar* argv[] = {validator, const_cast<gchar*>(path.c_str()), nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    std::string complaints;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, nullptr)) {
        complaints = "desktop-file-validate did not run";
    } else {
        complaints = std::string(out) + err;
        if (!g_spawn_check_wait_status(status, nullptr)) complaints += "(exit status " + std::to_string(status) + ")";
    }
    g_free(out);
    g_free(err);
    g_free(validator);
    return complaints;
}

// Whether GLib's reader of desktop entries, which GNOME's session manager starts autostart
// entries through, takes the entry as a program to start.
bool glibStartsIt(const std::string& path) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (info) g_object_unref(info);
    return info != nullptr;
}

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

TEST(Autostart, StatusNeverWaitsOnAFifo) {
    // The status is read at every refresh: a FIFO in place of an entry must not stop the program.
    struct Case {
        const char* name;
        const char* fifo;
    };
    for (const Case& c :
         {Case{"the user's", "user/zanbaruq.desktop"}, Case{"a system one", "system/zanbaruq.desktop"}}) {
        TempDir dir;
        dir.makeDir("user");
        dir.makeDir("system");
        ASSERT_EQ(mkfifo(dir.file(c.fifo).c_str(), 0600), 0);
        AutostartEntry a(dir.file("user"), {dir.file("system")}, "/usr/bin/zanbaruq");
        AppServiceStatus status = AppServiceStatus::Enabled;
        const bool answered = testfiles::returns([&] { status = a.status(); },
                                                 [&] {
                                                     const int fd = ::open(dir.file(c.fifo).c_str(), O_WRONLY);
                                                     if (fd >= 0) ::close(fd);
                                                 });
        ASSERT_TRUE(answered) << c.name << ": the read blocked";
        EXPECT_EQ(status, AppServiceStatus::NotRegistered) << c.name;
    }
}

TEST(Autostart, EnableWritesAnEntryThatStartsThisProgram) {
    TempDir dir;
    makeProgram(dir, "opt/my apps/zanbaruq");
    AutostartEntry a(dir.file("config/autostart"), {}, dir.file("opt/my apps/zanbaruq"));
    Error error;
    ASSERT_TRUE(a.enable(&error)) << error.localizedDescription;
    EXPECT_EQ(a.status(), AppServiceStatus::Enabled);
    EXPECT_EQ(execProgram(a), dir.file("opt/my apps/zanbaruq"));

    ASSERT_TRUE(a.disable(&error));
    EXPECT_FALSE(dir.exists("config/autostart/zanbaruq.desktop"));
    EXPECT_EQ(a.status(), AppServiceStatus::NotRegistered);
    EXPECT_TRUE(a.disable(&error)) << "already off is no failure";
}

// TryExec names the program as Exec starts it, so that a desktop skips the entry once the
// program is removed; the entry is valid whatever the path holds.
TEST(Autostart, EntryNamesTheProgramForDesktops) {
    for (const std::string program : {"bin/zanbaruq", "opt/my apps/zanbaruq", "opt/100%/it's \"z\""}) {
        SCOPED_TRACE(program);
        TempDir dir;
        makeProgram(dir, program);
        AutostartEntry a(dir.file("autostart"), {}, dir.file(program));
        Error error;
        ASSERT_TRUE(a.enable(&error)) << error.localizedDescription;
        const std::string entry = a.userPath();
        EXPECT_EQ(entryKey(entry, "TryExec"), dir.file(program));
        EXPECT_EQ(entryKey(entry, "Exec"), quoteExecArgument(dir.file(program)));
        EXPECT_EQ(entryKey(entry, "Icon"), "zanbaruq");
        EXPECT_EQ(entryKey(entry, "Name"), "Zanbaruq");
        EXPECT_EQ(entryKey(entry, "Name[ar]"), "زنبروق");
        EXPECT_EQ(entryKey(entry, "Comment"), "Keeps the computer awake on demand");
        EXPECT_EQ(entryKey(entry, "Comment[ar]"), "يبقي الحاسوب مستيقظاً عند الطلب");
        EXPECT_EQ(validatorComplaints(entry), "");
    }
}

TEST(Autostart, DesktopsSkipTheEntryOnceTheProgramIsGone) {
    TempDir dir;
    makeProgram(dir, "opt/my apps/zanbaruq");
    AutostartEntry a(dir.file("autostart"), {}, dir.file("opt/my apps/zanbaruq"));
    ASSERT_TRUE(a.enable(nullptr));
    EXPECT_TRUE(glibStartsIt(a.userPath()));
    ASSERT_EQ(g_unlink(dir.file("opt/my apps/zanbaruq").c_str()), 0);
    EXPECT_FALSE(glibStartsIt(a.userPath()));
    // What the launch-at-login entry shows is read from the entry alone, as before.
    EXPECT_EQ(a.status(), AppServiceStatus::Enabled);
}

// An entry written before it had TryExec: at start it gains what is missing, and nothing of
// the user's (the state above all) changes. Any entry that is not plainly that stays as it is.
TEST(Autostart, AtStartAnOlderEntryGainsTryExec) {
    struct Case {
        const char* name;
        const char* user;  // @EXEC@: this program, as Exec names it; nullptr: no user entry
        bool refreshed;
        const char* icon = "zanbaruq";  // when refreshed
    };
    const char* older =
        "[Desktop Entry]\nType=Application\nName=Zanbaruq\nComment=Keeps the computer awake on demand\n"
        "Exec=@EXEC@\nTerminal=false\nNoDisplay=true\n";
    const Case cases[] = {
        {"written by an older version", older, true},
        {"with the user's own keys and comments",
         "# mine\n[Desktop Entry]\nType=Application\nName=Zanbaruq\nExec=@EXEC@\nIcon=my-cup\n"
         "X-GNOME-Autostart-Delay=10\n",
         true, "my-cup"},
        {"Hidden=false", "[Desktop Entry]\nType=Application\nName=Zanbaruq\nExec=@EXEC@\nHidden=false\n", true},
        {"hidden", "[Desktop Entry]\nType=Application\nName=Zanbaruq\nExec=@EXEC@\nHidden=true\n", false},
        {"starting another program", "[Desktop Entry]\nType=Application\nName=Z\nExec=/usr/bin/other\n", false},
        {"starting it with arguments", "[Desktop Entry]\nType=Application\nName=Z\nExec=@EXEC@ --on\n", false},
        {"already naming a TryExec", "[Desktop Entry]\nType=Application\nName=Z\nExec=@EXEC@\nTryExec=zq\n", false},
        {"not a desktop entry", "garbage @EXEC@", false},
        {"none", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeProgram(dir, "opt/my apps/zanbaruq");
        const std::string program = dir.file("opt/my apps/zanbaruq");
        std::string text = c.user ? c.user : "";
        if (const auto at = text.find("@EXEC@"); at != std::string::npos)
            text.replace(at, 6, quoteExecArgument(program));
        if (c.user) dir.write("autostart/zanbaruq.desktop", text);
        AutostartEntry a(dir.file("autostart"), {}, program);
        const AppServiceStatus before = a.status();

        Error error;
        ASSERT_TRUE(a.refresh(&error)) << error.localizedDescription;
        EXPECT_EQ(a.status(), before);
        if (!c.refreshed) {
            EXPECT_EQ(c.user ? dir.read("autostart/zanbaruq.desktop") : "", text);
            EXPECT_EQ(c.user != nullptr, dir.exists("autostart/zanbaruq.desktop"));
            continue;
        }
        const std::string entry = a.userPath();
        EXPECT_EQ(entryKey(entry, "TryExec"), program);
        EXPECT_EQ(execProgram(a), program);
        EXPECT_EQ(entryKey(entry, "Icon"), c.icon);
        EXPECT_EQ(entryKey(entry, "Name[ar]"), "زنبروق");
        EXPECT_EQ(entryKey(entry, "Comment[ar]"), "يبقي الحاسوب مستيقظاً عند الطلب");
        EXPECT_EQ(validatorComplaints(entry), "");
        // Everything it held is still there, in its order, comments included.
        std::string kept = dir.read("autostart/zanbaruq.desktop");
        std::size_t from = 0;
        for (const std::string line : {"# mine", "Exec=", "Hidden=false", "X-GNOME-Autostart-Delay=10"}) {
            if (text.find(line) == std::string::npos) continue;
            const auto at = kept.find(line, from);
            EXPECT_NE(at, std::string::npos) << line << " is gone from\n" << kept;
            if (at != std::string::npos) from = at;
        }
    }
}

// What is not plainly the user's own entry of this program is never rewritten at start.
TEST(Autostart, AtStartOtherEntriesStayAsTheyAre) {
    const std::string older = "[Desktop Entry]\nType=Application\nName=Zanbaruq\nExec=@EXEC@\n";
    struct Case {
        const char* name;
        bool programThere;
        bool linked;  // the user's entry is a link to the file
        bool system;  // the entry is the system-wide one, not the user's
    };
    const Case cases[] = {
        {"the program is gone", false, false, false},
        {"a link to the user's own file", true, true, false},
        {"a system-wide entry", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string program = dir.file("bin/zanbaruq");
        if (c.programThere) makeProgram(dir, "bin/zanbaruq");
        std::string text = older;
        text.replace(text.find("@EXEC@"), 6, program);
        const std::string file = c.system   ? "system/zanbaruq.desktop"
                                 : c.linked ? "mine.desktop"
                                            : "user/zanbaruq.desktop";
        dir.write(file, text);
        if (c.linked) {
            dir.makeDir("user");
            ASSERT_EQ(symlink(dir.file(file).c_str(), dir.file("user/zanbaruq.desktop").c_str()), 0);
        }
        AutostartEntry a(dir.file("user"), {dir.file("system")}, program);
        ASSERT_EQ(a.status(), AppServiceStatus::Enabled);
        ASSERT_TRUE(a.refresh(nullptr));
        EXPECT_EQ(a.status(), AppServiceStatus::Enabled);
        EXPECT_EQ(dir.read(file), text);
        EXPECT_EQ(c.linked, g_file_test(dir.file("user/zanbaruq.desktop").c_str(), G_FILE_TEST_IS_SYMLINK));
        EXPECT_EQ(c.system, !dir.exists("user/zanbaruq.desktop"));
    }
}

TEST(Autostart, NoEntryForAProgramThatIsNotThere) {
    TempDir dir;
    dir.makeDir("folder");
    dir.write("text", "not a program");
    for (const std::string name : {"missing", "folder", "text"}) {
        AutostartEntry a(dir.file("autostart"), {}, dir.file(name));
        Error error;
        EXPECT_FALSE(a.enable(&error)) << name;
        EXPECT_NE(error.localizedDescription.find(dir.file(name)), std::string::npos) << error.localizedDescription;
        EXPECT_FALSE(dir.exists("autostart/zanbaruq.desktop")) << name;
    }
}

TEST(Autostart, DisablingASystemWideEntryHidesIt) {
    TempDir dir;
    makeProgram(dir, "bin/zanbaruq");
    dir.write("system/zanbaruq.desktop", "[Desktop Entry]\nType=Application\nExec=z\n");
    AutostartEntry a(dir.file("user"), {dir.file("system")}, dir.file("bin/zanbaruq"));
    ASSERT_EQ(a.status(), AppServiceStatus::Enabled);
    ASSERT_TRUE(a.disable(nullptr));
    EXPECT_EQ(a.status(), AppServiceStatus::NotRegistered);
    EXPECT_TRUE(dir.exists("system/zanbaruq.desktop"));
    ASSERT_TRUE(a.enable(nullptr));
    EXPECT_EQ(a.status(), AppServiceStatus::Enabled);
}

// The alert speaks the menu's language: the reason in Arabic, the path isolated beside it.
TEST(Autostart, UnwritableFolderFailsWithTheReasonInArabic) {
    TempDir dir;
    makeProgram(dir, "bin/zanbaruq");
    dir.write("config", "a file where the folder should be");
    AutostartEntry a(dir.file("config/autostart"), {}, dir.file("bin/zanbaruq"));
    Error error;
    EXPECT_FALSE(a.enable(&error));
    EXPECT_EQ(error.localizedDescription, "ليس مجلدًا (\u2066" + dir.file("config/autostart") + "\u2069)");
    EXPECT_EQ(a.status(), AppServiceStatus::NotRegistered);
}

// A running program whose file is then replaced, as a package upgrade does, or removed.
TEST(Autostart, AfterAnUpgradeTheEntryStartsTheInstalledProgram) {
    struct Case {
        const char* name;
        const char* file;  // the running program, under prefix/bin
        enum { Replaced, Removed, Kept } then;
        bool enables;
    };
    const Case cases[] = {
        {"replaced by an upgrade", "zanbaruq", Case::Replaced, true},
        {"removed", "zanbaruq", Case::Removed, false},
        {"a file really named so", "zanbaruq (deleted)", Case::Kept, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string program = "prefix/bin/" + std::string(c.file);
        makeProgram(dir, program);
        const std::string path = dir.file(program);
        gchar* argv[] = {const_cast<gchar*>(path.c_str()), const_cast<gchar*>("600"), nullptr};
        GPid pid = 0;
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
        if (c.then == Case::Replaced) {
            makeProgram(dir, "prefix/bin/.zanbaruq.new");
            ASSERT_EQ(g_rename(dir.file("prefix/bin/.zanbaruq.new").c_str(), path.c_str()), 0);
        } else if (c.then == Case::Removed) {
            ASSERT_EQ(g_unlink(path.c_str()), 0);
        }

        const std::string running = executablePath("/proc/" + std::to_string(pid) + "/exe");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(running, path);

        const BuildConfig installed{
            {}, {}, dir.file("prefix/bin/zanbaruq"), "/nonexistent/libexec", "/nonexistent/share"};
        AutostartEntry a(dir.file("autostart"), {}, launchPath(running, installed));
        Error error;
        EXPECT_EQ(a.enable(&error), c.enables) << error.localizedDescription;
        if (c.enables) {
            EXPECT_EQ(execProgram(a), path);
        } else {
            EXPECT_NE(error.localizedDescription.find(path), std::string::npos) << error.localizedDescription;
        }
    }
}

}  // namespace
}  // namespace platform::xdg
