// Where the running executable finds its icons and the tools it runs.
#include <glib.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/image.h"
#include "platform/linux/locations.h"
#include "platform/tools.h"

namespace platform::gtk {
namespace {

std::string realDir(const std::string& path) {
    if (path.empty()) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string dirName(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string out(dir);
    g_free(dir);
    return out;
}

}  // namespace

std::string executablePath() {
    gchar* target = g_file_read_link("/proc/self/exe", nullptr);
    if (!target) return {};
    std::string out(target);
    g_free(target);
    return out;
}

Locations locate(const std::string& exePath, const BuildConfig& config) {
    Locations out;
    const std::string exeDir = exePath.empty() ? std::string() : dirName(exePath);
    const std::string realExeDir = realDir(exeDir);
    if (!realExeDir.empty() && realExeDir == realDir(config.buildExeDir)) {
        // Run from the build tree: its icons lie beside the executable, its tools are its own.
        out.resourceDirs.push_back(exeDir);
        out.toolDir = config.buildToolDir;
        return out;
    }
    // Installed: the data folder beside bin/, so a relocated prefix still works, then the
    // folder the install was configured for.
    if (!exeDir.empty()) out.resourceDirs.push_back(dirName(exeDir) + "/share/zanbaruq");
    if (out.resourceDirs.empty() || out.resourceDirs.front() != config.installedDataDir)
        out.resourceDirs.push_back(config.installedDataDir);
    out.toolDir = config.installedToolDir;
    return out;
}

const Locations& locations() {
    static const Locations here = locate(executablePath(), buildConfig());
    return here;
}

}  // namespace platform::gtk

namespace platform {
namespace {

class ResourceBundle final : public Bundle {
public:
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const override {
        if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
        for (const auto& dir : gtk::locations().resourceDirs) {
            std::string path = dir + "/" + name + (type.empty() ? "" : "." + type);
            if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return path;
        }
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<Bundle> Bundle::mainBundle() {
    static auto bundle = std::make_shared<ResourceBundle>();
    return bundle;
}

std::string toolPath(std::string_view name) { return gtk::locations().toolDir + "/" + std::string(name); }

}  // namespace platform
