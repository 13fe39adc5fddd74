#include "platform/linux/small_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform::gtk {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

FileStamp stampOf(const struct stat& info) {
    constexpr long long kNs = 1000LL * 1000 * 1000;
    return FileStamp{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                     static_cast<long long>(info.st_size), info.st_mtim.tv_sec * kNs + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * kNs + info.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path, int* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return stampOf(info);
}

bool settled(const FileStamp& stamp) {
    constexpr long long kSettledNs = 2000LL * 1000 * 1000;
    const long long now = g_get_real_time() * 1000;
    // A time ahead of the clock (a clock set back) never settles.
    return now - std::max(stamp.modifiedNs, stamp.changedNs) >= kSettledNs;
}

SmallFile readSmallFile(const std::string& path, std::size_t limit) {
    SmallFile out;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        out.state = errno == ENOENT ? SmallFile::State::Missing : SmallFile::State::Unusable;
        return out;
    }
    out.state = SmallFile::State::Unusable;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return out;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) return out;

    // The size is only a hint: the file may grow meanwhile, and some report 0. One byte
    // past the limit tells a file that is too big.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) return out;
            bytes.resize(std::min(limit + 1, std::max<std::size_t>(2 * used, 4096)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return out;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > limit) return out;
    bytes.resize(used);
    out.bytes = std::move(bytes);
    out.state = SmallFile::State::Read;
    out.stamp = stampOf(info);
    return out;
}

}  // namespace platform::gtk
