// Where the running executable finds its icons and the tools it runs.
#include <glib.h>
#include <glib/gstdio.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/image.h"
#include "platform/linux/locations.h"
#include "platform/linux/small_file.h"
#include "platform/tools.h"

namespace platform::xdg {
namespace {

constexpr std::string_view kDeletedMarker = " (deleted)";

std::string realPath(const std::string& path) {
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

std::string baseName(const std::string& path) {
    gchar* name = g_path_get_basename(path.c_str());
    std::string out(name);
    g_free(name);
    return out;
}

}  // namespace

std::string executablePath(const std::string& exeLink) {
    gchar* target = g_file_read_link(exeLink.c_str(), nullptr);
    if (!target) return {};
    std::string path(target);
    g_free(target);
    if (!path.ends_with(kDeletedMarker)) return path;
    // The marker, unless a file really has that name: then the link leads to that very file.
    GStatBuf running, named;
    const bool sameFile = g_stat(exeLink.c_str(), &running) == 0 && g_stat(path.c_str(), &named) == 0 &&
                          running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    if (!sameFile) path.erase(path.size() - kDeletedMarker.size());
    return path;
}

std::string launchPath(const std::string& exePath, const BuildConfig& config) {
    if (config.inBuildTree() || config.installedExe.empty()) return exePath;
    if (exePath.empty() || exePath == config.installedExe) return config.installedExe;
    // The configured name survives a folder reached through a link (/usr/local -> /opt/local).
    const std::string folder = realPath(dirName(exePath));
    if (!folder.empty() && baseName(exePath) == baseName(config.installedExe) &&
        folder == realPath(dirName(config.installedExe)))
        return config.installedExe;
    return exePath;
}

Locations locate(const std::string& exePath, const BuildConfig& config) {
    Locations out;
    if (config.inBuildTree()) {
        out.resourceDirs.push_back(config.buildResourceDir);
        out.toolDir = config.buildToolDir;
        return out;
    }
    if (!exePath.empty()) out.resourceDirs.push_back(dirName(dirName(exePath)) + "/share/zanbaruq");
    if (out.resourceDirs.empty() || out.resourceDirs.front() != config.installedDataDir)
        out.resourceDirs.push_back(config.installedDataDir);
    out.toolDir = config.installedToolDir;
    return out;
}

const Locations& locations() {
    static const Locations here = locate(executablePath(), buildConfig());
    return here;
}

}  // namespace platform::xdg

namespace platform {
namespace {

class ResourceBundle final : public Bundle {
public:
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const override {
        if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
        for (const auto& dir : xdg::locations().resourceDirs) {
            std::string path = dir + "/" + name + (type.empty() ? "" : "." + type);
            // Asked at every refresh, with the icon's own stamp right after.
            if (const auto stamp = xdg::fileStamp(path); stamp && stamp->regular) return path;
        }
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<Bundle> Bundle::mainBundle() {
    static auto bundle = std::make_shared<ResourceBundle>();
    return bundle;
}

std::string toolPath(std::string_view name) {
    return xdg::locations().toolDir + "/" + std::string(name);
}

}  // namespace platform
