#pragma once
// Reading a small file of the user's (a preference or a desktop entry) that may be read once
// a second, without ever blocking on it or reading more than such a file needs.
#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform::xdg {

// Bigger than any honest preference file or desktop entry.
constexpr std::size_t kSmallFileLimit = 64 * 1024;

// A file's identity and version as stat tells them (device, inode, size, modification and
// change times): two equal stamps of a settled file (see settled()) mean the same bytes.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    bool regular = false;  // a regular file, not a folder, FIFO, device or socket
    bool operator==(const FileStamp&) const = default;
};

// The stamp of what is at `path`, following a link; nothing when it cannot be had, and then
// `error` (when given) holds errno. A path asked about again on the main thread before its
// loop turns is not looked up again (see StampsPerTurn).
std::optional<FileStamp> fileStamp(const std::string& path, int* error = nullptr);

// A refresh asks for the same few files several times over while it handles one event: while
// this lives, each is looked up once per turn of the main loop of `context` (nothing: the
// default one), on the thread that made it, which is the thread that runs that loop.
class StampsPerTurn {
public:
    explicit StampsPerTurn(GMainContext* context = nullptr);
    ~StampsPerTurn();
    StampsPerTurn(const StampsPerTurn&) = delete;
    StampsPerTurn& operator=(const StampsPerTurn&) = delete;

private:
    GSource* counter_;
};

// What our own writes call: the next stamp of any path is looked up afresh, turn or not.
void forgetStamps();

// Forgets the stamps when a write, however it ends, is over.
struct ForgetStampsAfter {
    ForgetStampsAfter() = default;
    ForgetStampsAfter(const ForgetStampsAfter&) = delete;
    ForgetStampsAfter& operator=(const ForgetStampsAfter&) = delete;
    ~ForgetStampsAfter() { forgetStamps(); }
};

// Whether a stamp can stand for the bytes: file times are coarse (a clock tick, or seconds on
// some file systems), so a file may be written again in place without its stamp changing
// while its times are recent. Such a file is read afresh until they are two seconds old.
bool settled(const FileStamp& stamp);

struct SmallFile {
    enum class State {
        Read,      // `bytes` holds the whole file
        Missing,   // nothing at the path (a link to nothing counts as nothing)
        Unusable,  // something is there, but not a readable regular file of at most the limit
    };
    State state = State::Missing;
    std::string bytes;
    std::optional<FileStamp> stamp;  // of the file that was read, when Read
};

// Follows a symbolic link. Opens without blocking (a FIFO or a device never holds up the
// caller) and reads only a regular file of at most `limit` bytes.
SmallFile readSmallFile(const std::string& path, std::size_t limit = kSmallFileLimit);

}  // namespace platform::xdg
