#pragma once
// What was made of a file, kept while the file stays as it was: the display refresh reads
// the same few files (the preference, the autostart entries, the icon) every second of a
// countdown, and almost always finds them unchanged.
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/small_file.h"

namespace platform::xdg {

template <typename T>
class FileCache {
public:
    using Parse = std::function<T(const SmallFile&)>;
    // What was made of the file at a path, with the stamp of the file it was made from
    // (nothing: not to be kept).
    struct Made {
        T value;
        std::optional<FileStamp> stamp;
    };
    using Make = std::function<Made(const std::string& path)>;

    // A small file (see small_file.h), read whole and parsed; a missing one is not opened.
    explicit FileCache(Parse parse)
        : make_([parse](const std::string& path) {
              const SmallFile file = readSmallFile(path);
              std::optional<FileStamp> stamp;
              if (file.state == SmallFile::State::Read) stamp = file.stamp;
              return Made{parse(file), stamp};
          }),
          missing_([parse] { return parse(SmallFile{}); }) {}

    // Any other file, made into a value by `make` itself.
    explicit FileCache(Make make) : make_(std::move(make)) {}

    // What is made of the file at `path` now. A file whose stamp is that of the one last
    // made into a value, and settled, is neither read nor made again; anything else is.
    T get(const std::string& path) {
        int error = 0;
        const auto stamp = fileStamp(path, &error);
        if (!stamp && error == ENOENT && missing_) {
            // Nothing there: what opening it would find too.
            entries_.erase(path);
            return missing_();
        }
        if (stamp) {
            auto found = entries_.find(path);
            if (found != entries_.end() && found->second.stamp == *stamp) return found->second.value;
        }
        Made made = make_(path);
        entries_.erase(path);
        if (made.stamp && settled(*made.stamp)) {
            // A handful of paths are ever asked for; anything beyond is not worth keeping.
            if (entries_.size() >= kEntries) entries_.clear();
            entries_.emplace(path, Entry{*made.stamp, made.value});
        }
        return std::move(made.value);
    }

private:
    static constexpr std::size_t kEntries = 16;
    struct Entry {
        FileStamp stamp;
        T value;
    };
    Make make_;
    std::function<T()> missing_;
    std::map<std::string, Entry> entries_;
};

}  // namespace platform::xdg
