#include "platform/linux/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

#include "platform/app_name.h"
#include "platform/linux/file_cache.h"
#include "platform/linux/locations.h"
#include "platform/linux/small_file.h"
#include "platform/linux/texts.h"

namespace platform::xdg {
namespace {

constexpr const char* kFileName = "zanbaruq.desktop";
constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
// The icon that the package installs into the hicolor theme.
constexpr const char* kIconName = "zanbaruq";

struct KeyFileDeleter {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// What the entry at `path` says. Off: there, but hidden or not a desktop entry we can read.
enum class Entry { Missing, Enabled, Off };

Entry parseEntry(const SmallFile& stored) {
    if (stored.state == SmallFile::State::Missing) return Entry::Missing;
    if (stored.state == SmallFile::State::Unusable) return Entry::Off;
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), stored.bytes.data(), stored.bytes.size(), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(file.get(), kGroup))
        return Entry::Off;
    GError* error = nullptr;
    const gboolean hidden = g_key_file_get_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, &error);
    if (error) {
        g_error_free(error);
        return Entry::Enabled;
    }
    return hidden ? Entry::Off : Entry::Enabled;
}

// Read at every refresh, so never blocking on what lies at the path (see small_file.h), and
// not read again while it is unchanged (see file_cache.h).
Entry entryAt(const std::string& path) {
    static FileCache<Entry> cache(parseEntry);
    return cache.get(path);
}

// The first system-wide folder that has an entry decides.
Entry systemEntry(const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        const Entry entry = entryAt(dir + "/" + kFileName);
        if (entry != Entry::Missing) return entry;
    }
    return Entry::Missing;
}

// The reason shown in the alert, in the menu's language (see texts.h). Any other reason keeps
// the system's text, isolated so that it keeps its order.
std::string reasonText(int err) {
    switch (err) {
        case ENOTDIR:
            return gtk::texts::kNotAFolder;
        case EISDIR:
            return gtk::texts::kAFolder;
        case EROFS:
            return gtk::texts::kReadOnlyDisk;
        case ENOSPC:
        case EDQUOT:
            return gtk::texts::kDiskFull;
        case EACCES:
        case EPERM:
            return gtk::texts::kNotAllowed;
        case ENOENT:
            return gtk::texts::kMissing;
        default:
            return "\u2068" + std::string(g_strerror(err)) + "\u2069";
    }
}

int errnoOf(const GError* gerror) {
    if (!gerror || gerror->domain != G_FILE_ERROR) return EIO;
    switch (gerror->code) {
        case G_FILE_ERROR_NOTDIR:
            return ENOTDIR;
        case G_FILE_ERROR_ISDIR:
            return EISDIR;
        case G_FILE_ERROR_ROFS:
            return EROFS;
        case G_FILE_ERROR_NOSPC:
            return ENOSPC;
        case G_FILE_ERROR_ACCES:
            return EACCES;
        case G_FILE_ERROR_PERM:
            return EPERM;
        case G_FILE_ERROR_NOENT:
            return ENOENT;
        case G_FILE_ERROR_NAMETOOLONG:
            return ENAMETOOLONG;
        case G_FILE_ERROR_LOOP:
            return ELOOP;
        default:
            return EIO;
    }
}

// "reason (path)": the path isolated left to right inside the right-to-left message.
bool fail(Error* error, int err, const std::string& path) {
    if (error) error->localizedDescription = reasonText(err) + (path.empty() ? "" : " (\u2066" + path + "\u2069)");
    return false;
}

bool fail(Error* error, GError* gerror, const std::string& path) {
    const int err = errnoOf(gerror);
    if (gerror) g_error_free(gerror);
    return fail(error, err, path);
}

bool writeEntry(const std::string& dir, const std::string& path, GKeyFile* file, Error* error) {
    const ForgetStampsAfter written;
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        return fail(error, errno, dir);
    }
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    GError* gerror = nullptr;
    bool ok = g_file_set_contents(path.c_str(), data, static_cast<gssize>(length), &gerror);
    g_free(data);
    return ok ? true : fail(error, gerror, path);
}

bool isProgram(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE);
}

void setIfMissing(GKeyFile* file, const char* key, const char* value) {
    if (!g_key_file_has_key(file, kGroup, key, nullptr)) g_key_file_set_string(file, kGroup, key, value);
}

// TryExec is the program's own path: a desktop skips the entry once that file is gone (the
// package removed), where Exec alone would still be tried at every login. The icon and the
// texts only where the entry has none of its own; a translation needs its English key beside it.
void describeProgram(GKeyFile* file, const std::string& executable) {
    g_key_file_set_string(file, kGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, executable.c_str());
    setIfMissing(file, G_KEY_FILE_DESKTOP_KEY_ICON, kIconName);
    setIfMissing(file, G_KEY_FILE_DESKTOP_KEY_NAME, gtk::texts::kAutostartName);
    setIfMissing(file, G_KEY_FILE_DESKTOP_KEY_NAME "[ar]", kAppName);
    setIfMissing(file, G_KEY_FILE_DESKTOP_KEY_COMMENT, gtk::texts::kAutostartComment);
    setIfMissing(file, G_KEY_FILE_DESKTOP_KEY_COMMENT "[ar]", gtk::texts::kAutostartCommentArabic);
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

std::string AutostartEntry::userPath() const {
    return userDir_ + "/" + kFileName;
}

AppServiceStatus AutostartEntry::status() const {
    // The user's entry hides a system-wide one of the same name, whatever it says.
    Entry entry = entryAt(userPath());
    if (entry == Entry::Missing) entry = systemEntry(systemDirs_);
    return entry == Entry::Enabled ? AppServiceStatus::Enabled : AppServiceStatus::NotRegistered;
}

bool AutostartEntry::enable(Error* error) const {
    if (executable_.empty()) return fail(error, ENOENT, "");
    // An entry naming a program that is gone would start nothing, silently.
    if (!isProgram(executable_)) return fail(error, ENOENT, executable_);
    KeyFile file(g_key_file_new());
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, gtk::texts::kAutostartName);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_COMMENT, gtk::texts::kAutostartComment);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, quoteExecArgument(executable_).c_str());
    describeProgram(file.get(), executable_);
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    return writeEntry(userDir_, userPath(), file.get(), error);
}

bool AutostartEntry::refresh(Error* error) const {
    const std::string path = userPath();
    // A link is the user's own arrangement: writing would put a file in its place.
    if (executable_.empty() || g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) return true;
    const SmallFile stored = readSmallFile(path);
    if (parseEntry(stored) != Entry::Enabled) return true;
    KeyFile file(g_key_file_new());
    const auto keep = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
    if (!g_key_file_load_from_data(file.get(), stored.bytes.data(), stored.bytes.size(), keep, nullptr) ||
        g_key_file_has_key(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr))
        return true;
    // Only the entry that enable() wrote for this very program: one the user changed to start
    // something else, or one from another copy of the program, is theirs to keep.
    gchar* exec = g_key_file_get_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    const bool ours = exec && exec == quoteExecArgument(executable_);
    g_free(exec);
    if (!ours || !isProgram(executable_)) return true;
    describeProgram(file.get(), executable_);
    return writeEntry(userDir_, path, file.get(), error);
}

bool AutostartEntry::disable(Error* error) const {
    // No TryExec here: a reader that skipped this entry would let the system-wide one start.
    if (systemEntry(systemDirs_) == Entry::Enabled) {
        KeyFile file(g_key_file_new());
        g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
        g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, gtk::texts::kAutostartName);
        g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, TRUE);
        return writeEntry(userDir_, userPath(), file.get(), error);
    }
    const ForgetStampsAfter removed;
    if (g_unlink(userPath().c_str()) != 0 && errno != ENOENT) {
        return fail(error, errno, userPath());
    }
    return true;
}

namespace {

AutostartEntry currentEntry() {
    gchar* user = g_build_filename(g_get_user_config_dir(), "autostart", nullptr);
    std::vector<std::string> system;
    for (const gchar* const* dir = g_get_system_config_dirs(); dir && *dir; ++dir)
        system.push_back(std::string(*dir) + "/autostart");
    AutostartEntry entry(user, std::move(system), {});
    g_free(user);
    return entry;
}

}  // namespace

void refreshAutostartEntry() {
    // Best effort: an entry that cannot be rewritten still starts the program as before.
    currentEntry().withExecutable(launchPath(executablePath(), buildConfig())).refresh(nullptr);
}

}  // namespace platform::xdg

namespace platform {
namespace {

class AutostartService final : public AppService {
public:
    AppServiceStatus status() const override { return entry_.status(); }
    bool registerAndReturnError(Error* error) override {
        return entry_.withExecutable(xdg::launchPath(xdg::executablePath(), xdg::buildConfig())).enable(error);
    }
    bool unregisterAndReturnError(Error* error) override { return entry_.disable(error); }

private:
    // Asked at every refresh; GLib settles these folders once per process, so they are
    // found once. The executable is needed only to write the entry.
    const xdg::AutostartEntry entry_ = xdg::currentEntry();
};

}  // namespace

std::shared_ptr<AppService> AppService::mainAppService() {
    static auto service = std::make_shared<AutostartService>();
    return service;
}

}  // namespace platform
