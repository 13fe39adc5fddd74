#include "platform/linux/preferences.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/linux/file_cache.h"
#include "platform/linux/small_file.h"

namespace platform::xdg {
namespace {

constexpr const char* kGroup = "Preferences";
// Names tried for a file set aside before giving up on the change.
constexpr int kAsideNames = 1000;

struct KeyFileDeleter {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

enum class Load { Loaded, Missing, Unusable };

Load parse(const SmallFile& stored, GKeyFile* file) {
    if (stored.state == SmallFile::State::Missing) return Load::Missing;
    if (stored.state == SmallFile::State::Unusable) return Load::Unusable;
    const auto flags = GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS);
    if (!g_key_file_load_from_data(file, stored.bytes.data(), stored.bytes.size(), flags, nullptr))
        return Load::Unusable;
    return Load::Loaded;
}

Load load(const std::string& path, GKeyFile* file) {
    return parse(readSmallFile(path), file);
}

// The file as last parsed, for the reads of every refresh; nothing when it holds nothing.
std::shared_ptr<const GKeyFile> cachedLoad(const std::string& path) {
    static FileCache<std::shared_ptr<const GKeyFile>> cache([](const SmallFile& stored) {
        // No file is the usual case, asked about at every refresh: no key file is made for it.
        if (stored.state != SmallFile::State::Read) return std::shared_ptr<const GKeyFile>();
        KeyFile file(g_key_file_new());
        if (parse(stored, file.get()) != Load::Loaded) return std::shared_ptr<const GKeyFile>();
        return std::shared_ptr<const GKeyFile>(file.release(),
                                               [](const GKeyFile* f) { g_key_file_free(const_cast<GKeyFile*>(f)); });
    });
    return cache.get(path);
}

// Renames `from` to `to` unless something is already called `to`; errno says why not.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a hard link refuses an existing name just as well.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Moves the file at `path` to the first free name of "<path>.bad", "<path>.bad.1", ...,
// so that no earlier file set aside is ever replaced.
bool setAside(const std::string& path) {
    for (int n = 0; n < kAsideNames; ++n) {
        // Appended step by step: GCC 12 at -O3 takes the chained operator+ for an overlapping copy.
        std::string aside = path;
        aside += ".bad";
        if (n > 0) {
            aside += '.';
            aside += std::to_string(n);
        }
        if (renameWithoutReplacing(path, aside)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

std::optional<DefaultsValue> PreferenceFile::read(const std::string& key) const {
    const auto loaded = cachedLoad(path_);
    if (!loaded) return std::nullopt;
    // GKeyFile's getters take no const file, yet only read it.
    GKeyFile* file = const_cast<GKeyFile*>(loaded.get());
    gchar* raw = g_key_file_get_value(file, kGroup, key.c_str(), nullptr);
    if (!raw) return std::nullopt;
    std::string value(raw);
    g_free(raw);
    if (value == "true") return DefaultsValue(true);
    if (value == "false") return DefaultsValue(false);
    gchar* text = g_key_file_get_string(file, kGroup, key.c_str(), nullptr);
    // A value with a broken escape is still text; keep it as written.
    std::string out = text ? std::string(text) : value;
    g_free(text);
    return DefaultsValue(out);
}

bool PreferenceFile::writeBool(const std::string& key, bool value, std::string* why) const {
    return write([&](GKeyFile* f) { g_key_file_set_boolean(f, kGroup, key.c_str(), value); }, why);
}

bool PreferenceFile::writeInteger(const std::string& key, std::int64_t value, std::string* why) const {
    return write([&](GKeyFile* f) { g_key_file_set_int64(f, kGroup, key.c_str(), value); }, why);
}

std::optional<std::vector<std::string>> PreferenceFile::readList(const std::string& key) const {
    const auto loaded = cachedLoad(path_);
    if (!loaded) return std::nullopt;
    GKeyFile* file = const_cast<GKeyFile*>(loaded.get());
    gsize length = 0;
    gchar** list = g_key_file_get_string_list(file, kGroup, key.c_str(), &length, nullptr);
    if (!list) return std::nullopt;
    std::vector<std::string> out(list, list + length);
    g_strfreev(list);
    return out;
}

bool PreferenceFile::writeList(const std::string& key, const std::vector<std::string>& value, std::string* why) const {
    std::vector<const gchar*> texts;
    for (const auto& text : value) {
        if (text.find('\0') != std::string::npos || !g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
            if (why) *why = "a text in the list is not UTF-8";
            return false;
        }
        texts.push_back(text.c_str());
    }
    return write([&](GKeyFile* f) { g_key_file_set_string_list(f, kGroup, key.c_str(), texts.data(), texts.size()); },
                 why);
}

bool PreferenceFile::write(const std::function<void(GKeyFile*)>& set, std::string* why) const {
    const auto fail = [why](const char* what, int err) {
        if (why) *why = std::string(what) + ": " + g_strerror(err);
        return false;
    };
    const ForgetStampsAfter written;
    KeyFile file(g_key_file_new());
    Load state = load(path_, file.get());
    // A link to nothing is still something the user put there.
    GStatBuf info;
    if (state == Load::Missing && g_lstat(path_.c_str(), &info) == 0) state = Load::Unusable;
    if (state == Load::Unusable) {
        // Someone's file we cannot use: keep it for them, start afresh.
        if (!setAside(path_)) return fail("cannot set the unusable file aside", errno);
        file.reset(g_key_file_new());
    }
    set(file.get());

    gchar* dir = g_path_get_dirname(path_.c_str());
    const bool haveDir = g_mkdir_with_parents(dir, 0700) == 0;
    const int dirError = errno;
    g_free(dir);
    if (!haveDir) return fail("cannot make its folder", dirError);

    // Replaces the file by rename: a link at the path is replaced, never written through.
    gsize length = 0;
    gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
    GError* error = nullptr;
    const bool ok = g_file_set_contents(path_.c_str(), data, static_cast<gssize>(length), &error);
    g_free(data);
    if (!ok) {
        if (why) *why = error->message;
        g_error_free(error);
    }
    return ok;
}

std::string defaultPreferencePath() {
    gchar* path = g_build_filename(g_get_user_config_dir(), "zanbaruq", "preferences.conf", nullptr);
    std::string out(path);
    g_free(path);
    return out;
}

KeyFileDefaults::KeyFileDefaults(std::string path) : file_(std::move(path)) {}

std::optional<DefaultsValue> KeyFileDefaults::objectForKey(const std::string& key) const {
    return file_.read(key);
}

// The store's contract reports nothing to the controller, and the user would not know what
// to make of an alert about a hint setting: the reason goes to stderr.
void KeyFileDefaults::saved(bool ok, const std::string& key, const std::string& why) {
    if (!ok) {
        std::fprintf(stderr, "zanbaruq: cannot save the preference %s in %s: %s\n", key.c_str(), file_.path().c_str(),
                     why.c_str());
    }
    // Our own write is told like anyone's, after this call; the watch would hear it too, but a
    // listener must not depend on the file system's events for what it did itself.
    if (watch_) watch_->poke();
}

void KeyFileDefaults::setBool(bool value, const std::string& key) {
    std::string why;
    saved(file_.writeBool(key, value, &why), key, why);
}

void KeyFileDefaults::setInteger(std::int64_t value, const std::string& key) {
    std::string why;
    saved(file_.writeInteger(key, value, &why), key, why);
}

std::optional<std::vector<std::string>> KeyFileDefaults::stringListForKey(const std::string& key) const {
    return file_.readList(key);
}

void KeyFileDefaults::setStringList(const std::vector<std::string>& value, const std::string& key) {
    std::string why;
    saved(file_.writeList(key, value, &why), key, why);
}

void KeyFileDefaults::observeChanges(std::function<void()> observer) {
    observer_ = std::move(observer);
    follow();
}

unsigned KeyFileDefaults::addListener(std::function<void()> listener) {
    const unsigned handle = nextHandle_++;
    listeners_.emplace(handle, std::move(listener));
    follow();
    return handle;
}

void KeyFileDefaults::removeListener(unsigned handle) {
    listeners_.erase(handle);
    follow();
}

void KeyFileDefaults::follow() {
    const bool wanted = observer_ || !listeners_.empty();
    if (!wanted) {
        watch_.reset();
    } else if (!watch_) {
        watch_ = std::make_unique<FileWatch>(file_.path(), [this] { tell(); });
    }
}

void KeyFileDefaults::tell() {
    // Copies: a listener may come or go while they are told (a window closed by a change).
    const auto observer = observer_;
    std::vector<std::function<void()>> listeners;
    for (const auto& [handle, listener] : listeners_) listeners.push_back(listener);
    if (observer) observer();
    for (const auto& listener : listeners) listener();
}

std::shared_ptr<KeyFileDefaults> standardKeyFileDefaults() {
    // GLib settles the folder once per process, so the path is found once.
    static auto defaults = std::make_shared<KeyFileDefaults>(defaultPreferencePath());
    return defaults;
}

}  // namespace platform::xdg

namespace platform {

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    return xdg::standardKeyFileDefaults();
}

}  // namespace platform
