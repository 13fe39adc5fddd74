#pragma once
// The preference store: a key file in the user's configuration folder.
#include <optional>
#include <string>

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

private:
    bool write(const std::string& key, const DefaultsValue& value, std::string* why) const;

    std::string path_;
};

// $XDG_CONFIG_HOME/zanbaruq/preferences.conf
std::string defaultPreferencePath();

}  // namespace platform::xdg
