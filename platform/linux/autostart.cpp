#include "platform/linux/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

#include "platform/linux/locations.h"

namespace platform::gtk {
namespace {

constexpr const char* kFileName = "zanbaruq.desktop";
constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileDeleter {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// The entry at `path`: nothing when absent or not a desktop entry.
KeyFile loadEntry(const std::string& path) {
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    if (!g_key_file_has_group(file.get(), kGroup)) return nullptr;
    return file;
}

bool isHidden(GKeyFile* file) {
    GError* error = nullptr;
    gboolean hidden = g_key_file_get_boolean(file, kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return hidden;
}

bool fail(Error* error, const std::string& text) {
    // Isolated, so that a path or an English sentence keeps its own order when it is shown
    // inside a right-to-left message.
    if (error) error->localizedDescription = "\u2068" + text + "\u2069";
    return false;
}

bool fail(Error* error, GError* gerror) {
    bool result = fail(error, gerror ? gerror->message : "");
    if (gerror) g_error_free(gerror);
    return result;
}

bool writeEntry(const std::string& dir, const std::string& path, GKeyFile* file, Error* error) {
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        int err = errno;
        return fail(error, dir + ": " + g_strerror(err));
    }
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    GError* gerror = nullptr;
    bool ok = g_file_set_contents(path.c_str(), data, static_cast<gssize>(length), &gerror);
    g_free(data);
    return ok ? true : fail(error, gerror);
}

}  // namespace

std::string quoteExecArgument(const std::string& argument) {
    // Reserved characters of the freedesktop desktop-entry format's Exec key.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string escaped;
    bool quote = argument.empty();
    for (char c : argument) {
        if (reserved.find(c) != std::string::npos) quote = true;
        if (c == '%') {
            escaped += "%%";
            continue;
        }
        // Inside double quotes these four keep their meaning only with a backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return quote ? "\"" + escaped + "\"" : escaped;
}

std::string AutostartEntry::userPath() const { return userDir_ + "/" + kFileName; }

AppServiceStatus AutostartEntry::status() const {
    // The user's entry hides a system-wide one of the same name, whatever it says.
    KeyFile entry = loadEntry(userPath());
    if (!entry && !g_file_test(userPath().c_str(), G_FILE_TEST_EXISTS)) {
        for (const auto& dir : systemDirs_) {
            entry = loadEntry(dir + "/" + kFileName);
            if (entry || g_file_test((dir + "/" + kFileName).c_str(), G_FILE_TEST_EXISTS)) break;
        }
    }
    if (!entry || isHidden(entry.get())) return AppServiceStatus::NotRegistered;
    return AppServiceStatus::Enabled;
}

bool AutostartEntry::enable(Error* error) const {
    if (executable_.empty()) return fail(error, g_strerror(ENOENT));
    KeyFile file(g_key_file_new());
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Zanbaruq");
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_COMMENT, "Keeps the computer awake on demand");
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, quoteExecArgument(executable_).c_str());
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    return writeEntry(userDir_, userPath(), file.get(), error);
}

bool AutostartEntry::disable(Error* error) const {
    bool systemEntry = false;
    for (const auto& dir : systemDirs_) {
        KeyFile entry = loadEntry(dir + "/" + kFileName);
        if (entry) {
            systemEntry = !isHidden(entry.get());
            break;
        }
    }
    if (systemEntry) {
        KeyFile file(g_key_file_new());
        g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
        g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Zanbaruq");
        g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, TRUE);
        return writeEntry(userDir_, userPath(), file.get(), error);
    }
    if (g_unlink(userPath().c_str()) != 0 && errno != ENOENT) {
        int err = errno;
        return fail(error, userPath() + ": " + g_strerror(err));
    }
    return true;
}

}  // namespace platform::gtk

namespace platform {
namespace {

gtk::AutostartEntry currentEntry() {
    gchar* user = g_build_filename(g_get_user_config_dir(), "autostart", nullptr);
    std::vector<std::string> system;
    for (const gchar* const* dir = g_get_system_config_dirs(); dir && *dir; ++dir)
        system.push_back(std::string(*dir) + "/autostart");
    gtk::AutostartEntry entry(user, std::move(system), gtk::executablePath());
    g_free(user);
    return entry;
}

class AutostartService final : public AppService {
public:
    AppServiceStatus status() const override { return currentEntry().status(); }
    bool registerAndReturnError(Error* error) override { return currentEntry().enable(error); }
    bool unregisterAndReturnError(Error* error) override { return currentEntry().disable(error); }
};

}  // namespace

std::shared_ptr<AppService> AppService::mainAppService() {
    static auto service = std::make_shared<AutostartService>();
    return service;
}

}  // namespace platform
