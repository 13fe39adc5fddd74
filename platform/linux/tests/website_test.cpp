// Opening a web address: the desktop's browser for https is started with the address, and
// without one the opening reports failure. Each case runs in a child of this program, in a
// desktop of its own (XDG folders, no display, no session bus), so no real browser starts.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/tests/test_files.h"
#include "platform/workspace.h"

namespace platform::gtk {
namespace {

using testfiles::TempDir;

constexpr const char* kOpenInChild = "ZB_TEST_OPEN_URL";

// In the child: opens the address before any test runs, says how it went, and ends at once.
const bool openedInChild = [] {
    const char* url = std::getenv(kOpenInChild);
    if (!url) return false;
    const bool opened = Workspace::sharedWorkspace()->openURL(url);
    std::fputs(opened ? "opened\n" : "not opened\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

// Records its arguments, one a line, in "opened" beside itself.
constexpr const char* kBrowser =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$@\" > \"$dir/opened.tmp\" && mv \"$dir/opened.tmp\" \"$dir/opened\"\n";

class Website : public ::testing::Test {
protected:
    void SetUp() override {
        dir.makeDir("home");
        dir.makeDir("config");
        dir.makeDir("data/applications");
        dir.makeDir("none");
    }

    // The desktop's handler of https addresses is our fake browser.
    void registerBrowser() {
        dir.write("browser/zb-test-browser", kBrowser);
        ASSERT_EQ(::chmod(dir.file("browser/zb-test-browser").c_str(), 0755), 0);
        dir.write("data/applications/zb-test-browser.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + dir.file("browser/zb-test-browser") +
                      " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        dir.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=zb-test-browser.desktop\n");
    }

    // Runs openURL(url) in a child of this program; its answer ("opened" or "not opened").
    std::string openInChild(const std::string& url) {
        gchar** env = g_get_environ();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GTK_USE_PORTAL", "XDG_CURRENT_DESKTOP", "BROWSER"})
            env = g_environ_unsetenv(env, name);
        const std::pair<const char*, std::string> set[] = {
            {"HOME", dir.file("home")},
            {"XDG_CONFIG_HOME", dir.file("config")},
            {"XDG_DATA_HOME", dir.file("data")},
            {"XDG_CONFIG_DIRS", dir.file("none")},
            {"XDG_DATA_DIRS", dir.file("none")},
            {"XDG_RUNTIME_DIR", dir.file("none")},
            // No session bus to tell of the launch, and none started for the purpose.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("none/bus")},
            {"GIO_USE_VFS", "local"},
            {kOpenInChild, url},
        };
        for (const auto& [name, value] : set) env = g_environ_setenv(env, name, value.c_str(), TRUE);
        gchar* self = g_file_read_link("/proc/self/exe", nullptr);
        gchar* argv[] = {self, nullptr};
        gchar* out = nullptr;
        gchar* err = nullptr;
        gint status = 0;
        GError* error = nullptr;
        const bool ran =
            g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error);
        std::string answer = ran ? out : std::string("(not run: ") + error->message + ")";
        childErrors = err ? err : "";
        if (error) g_error_free(error);
        g_free(out);
        g_free(err);
        g_free(self);
        g_strfreev(env);
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    // What the fake browser was started with, once it has recorded it; nothing if it never was.
    std::optional<std::string> browserRun(std::chrono::seconds timeout) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!dir.exists("browser/opened")) {
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return dir.read("browser/opened");
    }

    TempDir dir;
    std::string childErrors;
};

TEST_F(Website, TheDesktopsBrowserIsStartedWithTheAddressAsItsOneArgument) {
    registerBrowser();
    for (const std::string url : {"https://www.zanbaruq.app/zanbaruq/", "https://example.com/a?b=1&c='2'$HOME;d"}) {
        SCOPED_TRACE(url);
        g_unlink(dir.file("browser/opened").c_str());
        EXPECT_EQ(openInChild(url), "opened") << childErrors;
        EXPECT_EQ(browserRun(std::chrono::seconds(30)), url + "\n") << childErrors;
    }
}

TEST_F(Website, WithoutABrowserTheOpeningFailsAndStartsNothing) {
    const struct {
        const char* name;
        bool registered;
        bool programGone;
    } cases[] = {
        {"no handler of https addresses", false, false},
        {"the handler's program is gone", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.registered) registerBrowser();
        if (c.programGone) {
            ASSERT_EQ(g_unlink(dir.file("browser/zb-test-browser").c_str()), 0);
        }
        EXPECT_EQ(openInChild("https://www.zanbaruq.app/zanbaruq/"), "not opened") << childErrors;
        EXPECT_FALSE(dir.exists("browser/opened"));
    }
}

}  // namespace
}  // namespace platform::gtk
