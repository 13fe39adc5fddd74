#include "platform/linux/small_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "platform/linux/descriptor.h"

namespace platform::xdg {
namespace {

using gtk::Descriptor;

FileStamp stampOf(const struct stat& info) {
    constexpr long long kNs = 1000LL * 1000 * 1000;
    return FileStamp{static_cast<unsigned long long>(info.st_dev),
                     static_cast<unsigned long long>(info.st_ino),
                     static_cast<long long>(info.st_size),
                     info.st_mtim.tv_sec * kNs + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * kNs + info.st_ctim.tv_nsec,
                     S_ISREG(info.st_mode)};
}

// Stamps looked up in this turn of the main loop. A source that never fires forgets them at
// the start of each turn: GLib asks every source to prepare before it waits, so no wake-up
// is added.
struct Turns {
    GThread* loopThread = nullptr;
    struct Looked {
        std::optional<FileStamp> stamp;
        int error = 0;
    };
    std::unordered_map<std::string, Looked> stamps;

    static gboolean prepare(GSource*, gint* timeout) {
        *timeout = -1;
        turns().stamps.clear();
        return FALSE;
    }
    static gboolean check(GSource*) { return FALSE; }
    // Never destroyed: the application, which may outlive any static, forgets them at exit.
    static Turns& turns() {
        static auto* t = new Turns;
        return *t;
    }
};

GSourceFuncs gTurnCounter = {&Turns::prepare, &Turns::check, nullptr, nullptr, nullptr, nullptr};

}  // namespace

StampsPerTurn::StampsPerTurn(GMainContext* context) : counter_(g_source_new(&gTurnCounter, sizeof(GSource))) {
    Turns& t = Turns::turns();
    t.loopThread = g_thread_self();
    t.stamps.clear();
    g_source_set_name(counter_, "file stamps per turn");
    g_source_attach(counter_, context);
}

StampsPerTurn::~StampsPerTurn() {
    g_source_destroy(counter_);
    g_source_unref(counter_);
    Turns& t = Turns::turns();
    t.loopThread = nullptr;
    t.stamps.clear();
}

void forgetStamps() {
    Turns::turns().stamps.clear();
}

std::optional<FileStamp> fileStamp(const std::string& path, int* error) {
    Turns& t = Turns::turns();
    const bool perTurn = t.loopThread && t.loopThread == g_thread_self();
    if (perTurn) {
        if (auto found = t.stamps.find(path); found != t.stamps.end()) {
            if (error && !found->second.stamp) *error = found->second.error;
            return found->second.stamp;
        }
    }
    struct stat info {};
    Turns::Looked looked;
    if (::stat(path.c_str(), &info) != 0)
        looked.error = errno;
    else
        looked.stamp = stampOf(info);
    if (perTurn) t.stamps.emplace(path, looked);
    if (error && !looked.stamp) *error = looked.error;
    return looked.stamp;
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

}  // namespace platform::xdg
