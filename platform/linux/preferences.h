#pragma once
// The preference store: a key file in the user's configuration folder.
#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/file_watch.h"
#include "platform/user_defaults.h"

namespace platform::xdg {

class PreferenceFile {
public:
    explicit PreferenceFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Read afresh on every call, so a small bounded read and parse; a file unchanged since the
    // last call (see FileCache) is not read or parsed again. A link is followed. A file is
    // usable when it is a regular file of at most kSmallFileLimit bytes that parses as a key
    // file; anything else holds nothing. "true" and "false" are booleans; any other value
    // is text.
    std::optional<DefaultsValue> read(const std::string& key) const;
    // Written whole to a temporary file and renamed over the old one, so a crash leaves
    // either the old file or the new one, and a link at the path is replaced rather than
    // written through. An unusable file (or a link to nothing) is first moved aside to
    // the first free name of "<name>.bad", "<name>.bad.1", ... rather than lost. False when
    // nothing was written, with the reason in `why` where given.
    bool writeBool(const std::string& key, bool value, std::string* why = nullptr) const;
    bool writeInteger(const std::string& key, std::int64_t value, std::string* why = nullptr) const;
    // A list in the key file's own form ("a;b\;c;"): nothing when the key is missing or its
    // value is no list of UTF-8 texts (a broken escape, bytes that are not UTF-8). A single
    // text is a list of one; an empty value is an empty list.
    std::optional<std::vector<std::string>> readList(const std::string& key) const;
    // Refused (false) when a text is not UTF-8 or holds a NUL: it would not read back.
    bool writeList(const std::string& key, const std::vector<std::string>& value, std::string* why = nullptr) const;

private:
    bool write(const std::function<void(GKeyFile*)>& set, std::string* why) const;

    std::string path_;
};

// $XDG_CONFIG_HOME/zanbaruq/preferences.conf
std::string defaultPreferencePath();

// The store on a preference file. Besides the one observer the store's contract has (the
// controller's), it keeps listeners of its own: an open settings window follows the file too.
// The file is watched only while someone listens.
class KeyFileDefaults final : public UserDefaults {
public:
    explicit KeyFileDefaults(std::string path);

    std::optional<DefaultsValue> objectForKey(const std::string& key) const override;
    void setBool(bool value, const std::string& key) override;
    void setInteger(std::int64_t value, const std::string& key) override;
    std::optional<std::vector<std::string>> stringListForKey(const std::string& key) const override;
    void setStringList(const std::vector<std::string>& value, const std::string& key) override;
    void observeChanges(std::function<void()> observer) override;

    // Told as the observer is; a handle for removeListener.
    unsigned addListener(std::function<void()> listener);
    void removeListener(unsigned handle);

private:
    void saved(bool ok, const std::string& key, const std::string& why);
    void follow();
    void tell();

    const PreferenceFile file_;
    std::function<void()> observer_;
    std::map<unsigned, std::function<void()>> listeners_;
    unsigned nextHandle_ = 1;
    std::unique_ptr<FileWatch> watch_;
};

// The program's store, the one standardUserDefaults() gives.
std::shared_ptr<KeyFileDefaults> standardKeyFileDefaults();

}  // namespace platform::xdg
