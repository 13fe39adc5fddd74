#pragma once
// Where the running executable finds its icons and the tools it runs.
#include <string>
#include <vector>

namespace platform::gtk {

// Folders fixed when an executable is built (build_config.cpp, compiled per executable).
struct BuildConfig {
    std::string buildExeDir;       // where the executable is written in the build tree
    std::string buildToolDir;      // the build tree's own tools
    std::string installedToolDir;  // the tool folder of an installed copy
    std::string installedDataDir;  // share/zanbaruq of an installed copy
};
const BuildConfig& buildConfig();

// Where this run finds its icons and tools.
struct Locations {
    std::vector<std::string> resourceDirs;  // searched in order
    std::string toolDir;
};
// `exePath` is the running executable. Run from the build folder it was written to, the
// build tree's files are used; anywhere else, the installed layout around it, then the
// configured install folders.
Locations locate(const std::string& exePath, const BuildConfig& config);
const Locations& locations();  // for this process, worked out once
std::string executablePath();  // from /proc/self/exe; empty when unknown

}  // namespace platform::gtk
