#pragma once
// Where the running executable finds its icons and the tools it runs.
#include <string>
#include <vector>

namespace platform::xdg {

// Folders fixed when an executable is built (build_config.cpp, compiled per executable).
// Each program is built twice: the executable run in place from the build tree knows only
// the build tree's folders; the one that is installed knows only the configured ones, so
// nothing found or planted where a build tree lies (or lay) can steer it.
struct BuildConfig {
    // The executable run from the build tree.
    std::string buildResourceDir;  // its icons
    std::string buildToolDir;      // its tools
    // The executable that is installed.
    std::string installedExe;      // where it is installed
    std::string installedToolDir;  // its tools
    std::string installedDataDir;  // share/zanbaruq of the configured prefix

    bool inBuildTree() const { return !buildToolDir.empty(); }
};
const BuildConfig& buildConfig();

// Where this run finds its icons and tools.
struct Locations {
    std::vector<std::string> resourceDirs;  // searched in order
    std::string toolDir;
};
// `exePath` is the running executable. The build tree's executable uses the build tree's
// folders, wherever it runs. The installed one uses its configured tool folder, whatever
// lies elsewhere; its icons come from share/zanbaruq beside its bin/ (so a relocated prefix
// works), then from the configured data folder.
Locations locate(const std::string& exePath, const BuildConfig& config);
const Locations& locations();  // for this process, worked out once

// The executable that `exeLink` (a /proc/<pid>/exe link) names, without the " (deleted)"
// the kernel adds once that file was replaced (an upgrade) or removed; empty when unknown.
std::string executablePath(const std::string& exeLink = "/proc/self/exe");
// The path that starts this program again, say at login: the configured install path when
// the running executable is the installed one in its configured folder (by any name of
// that folder), else `exePath`.
std::string launchPath(const std::string& exePath, const BuildConfig& config);

}  // namespace platform::xdg
