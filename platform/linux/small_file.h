#pragma once
// Reading a small file of the user's (a preference or a desktop entry) that may be read once
// a second, without ever blocking on it or reading more than such a file needs.
#include <cstddef>
#include <string>

namespace platform::gtk {

// Bigger than any honest preference file or desktop entry.
constexpr std::size_t kSmallFileLimit = 64 * 1024;

struct SmallFile {
    enum class State {
        Read,      // `bytes` holds the whole file
        Missing,   // nothing at the path (a link to nothing counts as nothing)
        Unusable,  // something is there, but not a readable regular file of at most the limit
    };
    State state = State::Missing;
    std::string bytes;
};

// Follows a symbolic link. Opens without blocking (a FIFO or a device never holds up the
// caller) and reads only a regular file of at most `limit` bytes.
SmallFile readSmallFile(const std::string& path, std::size_t limit = kSmallFileLimit);

}  // namespace platform::gtk
