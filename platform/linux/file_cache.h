#pragma once
// What was made of a small file, kept while the file stays as it was: the display refresh
// reads the same few files (the preference, the autostart entries) every second of a
// countdown, and almost always finds them unchanged.
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/linux/small_file.h"

namespace platform::gtk {

template <typename T>
class FileCache {
public:
    using Parse = std::function<T(const SmallFile&)>;
    explicit FileCache(Parse parse) : parse_(std::move(parse)) {}

    // What `parse` makes of readSmallFile(path) now. A file whose stamp is that of the one
    // last read, and settled, is neither read nor parsed again; anything else is.
    T get(const std::string& path) {
        int error = 0;
        const auto stamp = fileStamp(path, &error);
        if (!stamp && error == ENOENT) {
            // Nothing there: what opening it would find too.
            entries_.erase(path);
            return parse_(SmallFile{});
        }
        if (stamp) {
            auto found = entries_.find(path);
            if (found != entries_.end() && found->second.stamp == *stamp) return found->second.value;
        }
        const SmallFile file = readSmallFile(path);
        T value = parse_(file);
        entries_.erase(path);
        if (file.state == SmallFile::State::Read && file.stamp && settled(*file.stamp)) {
            // A handful of paths are ever asked for; anything beyond is not worth keeping.
            if (entries_.size() >= kEntries) entries_.clear();
            entries_.emplace(path, Entry{*file.stamp, value});
        }
        return value;
    }

private:
    static constexpr std::size_t kEntries = 16;
    struct Entry {
        FileStamp stamp;
        T value;
    };
    Parse parse_;
    std::map<std::string, Entry> entries_;
};

}  // namespace platform::gtk
