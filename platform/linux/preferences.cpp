#include "platform/linux/preferences.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>

namespace platform::gtk {
namespace {

constexpr const char* kGroup = "Preferences";

struct KeyFileDeleter {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

enum class Load { Loaded, Missing, Unusable };

Load load(const std::string& path, GKeyFile* file) {
    GError* error = nullptr;
    if (g_key_file_load_from_file(file, path.c_str(), GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS), &error)) return Load::Loaded;
    const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    g_error_free(error);
    return missing ? Load::Missing : Load::Unusable;
}

}  // namespace

std::optional<DefaultsValue> PreferenceFile::read(const std::string& key) const {
    KeyFile file(g_key_file_new());
    if (load(path_, file.get()) != Load::Loaded) return std::nullopt;
    gchar* raw = g_key_file_get_value(file.get(), kGroup, key.c_str(), nullptr);
    if (!raw) return std::nullopt;
    std::string value(raw);
    g_free(raw);
    if (value == "true") return DefaultsValue(true);
    if (value == "false") return DefaultsValue(false);
    gchar* text = g_key_file_get_string(file.get(), kGroup, key.c_str(), nullptr);
    // A value with a broken escape is still text; keep it as written.
    std::string out = text ? std::string(text) : value;
    g_free(text);
    return DefaultsValue(out);
}

bool PreferenceFile::writeBool(const std::string& key, bool value) const {
    KeyFile file(g_key_file_new());
    if (load(path_, file.get()) == Load::Unusable) {
        // Someone's hand-written file we cannot parse: keep it for them, start afresh.
        std::string aside = path_ + ".bad";
        if (g_rename(path_.c_str(), aside.c_str()) != 0) return false;
        file.reset(g_key_file_new());
    }
    g_key_file_set_boolean(file.get(), kGroup, key.c_str(), value);

    gchar* dir = g_path_get_dirname(path_.c_str());
    const bool haveDir = g_mkdir_with_parents(dir, 0700) == 0;
    g_free(dir);
    if (!haveDir) return false;

    gsize length = 0;
    gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
    const bool ok = g_file_set_contents(path_.c_str(), data, static_cast<gssize>(length), nullptr);
    g_free(data);
    return ok;
}

std::string defaultPreferencePath() {
    gchar* path = g_build_filename(g_get_user_config_dir(), "zanbaruq", "preferences.conf", nullptr);
    std::string out(path);
    g_free(path);
    return out;
}

}  // namespace platform::gtk

namespace platform {
namespace {

class KeyFileDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> objectForKey(const std::string& key) const override {
        return gtk::PreferenceFile(gtk::defaultPreferencePath()).read(key);
    }
    // A failed write is not reported, as the store's contract has it.
    void setBool(bool value, const std::string& key) override {
        gtk::PreferenceFile(gtk::defaultPreferencePath()).writeBool(key, value);
    }
};

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    static auto defaults = std::make_shared<KeyFileDefaults>();
    return defaults;
}

}  // namespace platform
