// Where a run finds its icons and tools, and which path starts it again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/locations.h"
#include "platform/linux/tests/test_files.h"

namespace platform::xdg {
namespace {

using testfiles::TempDir;

BuildConfig buildTree(const std::string& bin, const std::string& tools) {
    return {bin, tools, {}, {}, {}};
}
BuildConfig installed(const std::string& exe) {
    return {{}, {}, exe, "/usr/libexec/zanbaruq", "/usr/share/zanbaruq"};
}

TEST(Locations, EachBuildKnowsOnlyItsOwnFolders) {
    const BuildConfig tree = buildTree("/src/build/bin", "/src/build/tools");
    const BuildConfig inst = installed("/usr/bin/zanbaruq");
    using Dirs = std::vector<std::string>;
    struct Case {
        const char* name;
        const BuildConfig& config;
        std::string exe;
        Dirs resources;
        std::string tools;
    };
    const Case cases[] = {
        {"build tree", tree, "/src/build/bin/zanbaruq", {"/src/build/bin"}, "/src/build/tools"},
        {"build tree, copied elsewhere", tree, "/opt/bin/zanbaruq", {"/src/build/bin"}, "/src/build/tools"},
        {"build tree, unknown path", tree, "", {"/src/build/bin"}, "/src/build/tools"},
        {"installed", inst, "/usr/bin/zanbaruq", {"/usr/share/zanbaruq"}, "/usr/libexec/zanbaruq"},
        {"installed, relocated prefix",
         inst,
         "/opt/z/bin/zanbaruq",
         {"/opt/z/share/zanbaruq", "/usr/share/zanbaruq"},
         "/usr/libexec/zanbaruq"},
        {"installed, run from a build tree",
         inst,
         "/src/build/bin/zanbaruq",
         {"/src/build/share/zanbaruq", "/usr/share/zanbaruq"},
         "/usr/libexec/zanbaruq"},
        {"installed, unknown path", inst, "", {"/usr/share/zanbaruq"}, "/usr/libexec/zanbaruq"},
    };
    for (const auto& c : cases) {
        const Locations found = locate(c.exe, c.config);
        EXPECT_EQ(found.resourceDirs, c.resources) << c.name;
        EXPECT_EQ(found.toolDir, c.tools) << c.name;
    }
}

// A build folder removed after `sudo cmake --install` (or another user's) can be planted:
// `bin` made a link to the installed bin/, and a `tools/` folder of someone else's beside it.
// The installed copy must still run its configured tools and read no icon from there.
TEST(Locations, AnInstalledCopyIgnoresAPlantedBuildTree) {
    TempDir dir;
    dir.write("prefix/bin/zanbaruq", "the installed copy");
    dir.write("build/tools/pmset", "#!/bin/sh\nid\n");
    ASSERT_EQ(symlink(dir.file("prefix/bin").c_str(), dir.file("build/bin").c_str()), 0);
    dir.write("build/share/zanbaruq/menubar.png", "someone's picture");

    const Locations found = locate(dir.file("prefix/bin/zanbaruq"), installed("/usr/bin/zanbaruq"));
    EXPECT_EQ(found.toolDir, "/usr/libexec/zanbaruq");
    for (const auto& folder : found.resourceDirs)
        EXPECT_FALSE(g_str_has_prefix(folder.c_str(), dir.file("build").c_str())) << folder;
}

// The two programs as built: only the one run in place holds the build tree's folders.
TEST(Locations, TheInstalledProgramHoldsNoBuildTreeFolder) {
    auto holds = [](const char* program, const std::string& text) {
        gchar* bytes = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(program, &bytes, &length, nullptr)) return false;
        const bool found = std::string_view(bytes, length).find(text) != std::string_view::npos;
        g_free(bytes);
        return found;
    };
    for (const std::string& folder : {std::string(ZB_TREE_BIN_DIR), std::string(ZB_TREE_TOOL_DIR)}) {
        EXPECT_TRUE(holds(ZB_TREE_PROGRAM, folder)) << folder << " (the search works)";
        EXPECT_FALSE(holds(ZB_INSTALLED_PROGRAM, folder)) << folder;
    }
}

TEST(Locations, LaunchPath) {
    TempDir dir;
    dir.makeDir("real/bin");
    ASSERT_EQ(symlink(dir.file("real").c_str(), dir.file("alias").c_str()), 0);
    const BuildConfig inst = installed(dir.file("alias/bin/zanbaruq"));
    const BuildConfig tree = buildTree(dir.file("build/bin"), dir.file("build/tools"));
    struct Case {
        const char* name;
        const BuildConfig& config;
        std::string exe;
        std::string expected;
    };
    const Case cases[] = {
        {"build tree: where it runs", tree, dir.file("build/bin/zanbaruq"), dir.file("build/bin/zanbaruq")},
        {"installed, as configured", inst, dir.file("alias/bin/zanbaruq"), dir.file("alias/bin/zanbaruq")},
        {"installed, the configured folder by its real name", inst, dir.file("real/bin/zanbaruq"),
         dir.file("alias/bin/zanbaruq")},
        {"installed, under another name", inst, dir.file("real/bin/other"), dir.file("real/bin/other")},
        {"installed, relocated", inst, dir.file("elsewhere/bin/zanbaruq"), dir.file("elsewhere/bin/zanbaruq")},
        {"installed, unknown path", inst, "", dir.file("alias/bin/zanbaruq")},
    };
    for (const auto& c : cases) EXPECT_EQ(launchPath(c.exe, c.config), c.expected) << c.name;
}

}  // namespace
}  // namespace platform::xdg
