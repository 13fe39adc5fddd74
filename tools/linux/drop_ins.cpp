#include "drop_ins.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tools::dropins {
namespace {

constexpr std::string_view kTool = "pmset";
// A temporary file is named ".zanbaruq.conf." and six letters or digits.
constexpr std::string_view kTempPrefix = ".zanbaruq.conf.";
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::string_view kTempLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempAttempts = 100;
// Ours are a few hundred bytes; anything much larger is not worth keeping for an undo.
constexpr std::size_t kMaxContent = 64 * 1024;

// Takes the errno value before anything else can change it: callers pass errno itself, and
// only text that already exists.
bool fail(std::string_view what, const std::string& path, int err) {
    complain(kTool, std::string(what) + " " + path + ": " + errnoText(err));
    return false;
}

bool absentPlace(int err) {
    return err == ENOENT || err == ENOTDIR;
}

bool isTempName(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempSuffixLength || !name.starts_with(kTempPrefix)) return false;
    for (char c : name.substr(kTempPrefix.size())) {
        if (kTempLetters.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// A new file of ours in the folder, under a name nobody else uses; never through a symlink.
Fd createTemp(int folder, std::string& name) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        unsigned char random[kTempSuffixLength];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return Fd();
        name = kTempPrefix;
        for (unsigned char r : random) name.push_back(kTempLetters[r % kTempLetters.size()]);
        Fd fd(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return Fd();
}

// The folder itself, open for syncing or listing (an O_PATH descriptor is good for neither).
Fd reopen(const Fd& folder) {
    return Fd(openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool syncFolder(const Fd& folder, const std::string& shownFolder) {
    const Fd opened = reopen(folder);
    return (opened && fsync(opened.get()) == 0) || fail("cannot sync", shownFolder, errno);
}

bool writeAll(int fd, std::string_view content) {
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<Root> Root::open(const std::string& path) {
    Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return Root(std::move(fd), path);
}

std::string Root::shownPath(std::string_view relative) const {
    std::string shown = path;
    if (shown.empty() || shown.back() != '/') shown.push_back('/');
    shown.append(relative);
    return shown;
}

Fd Root::openFolder(std::string_view relative, bool create, int& err) const {
    // O_PATH: passing through a folder needs only the right to search it, as a path lookup does.
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd current(openat(rootFd.get(), ".", kFlags));
    err = current ? 0 : errno;
    while (current && !relative.empty()) {
        const auto slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
        int next = openat(current.get(), part.c_str(), kFlags);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(current.get(), part.c_str(), 0755) == 0 || errno == EEXIST) {
                next = openat(current.get(), part.c_str(), kFlags);
            }
        }
        // O_NOFOLLOW reports a symlink as ELOOP: it is no folder of ours.
        err = next >= 0 ? 0 : errno == ELOOP ? ENOTDIR : errno;
        current = Fd(next);
    }
    return current;
}

std::optional<bool> Root::present(const DropIn& dropIn) const {
    const std::string shownFolder = shownPath(dropIn.folder);
    const std::string shownFile = shownFolder + "/" + std::string(kFileName);
    int err = 0;
    const Fd folder = openFolder(dropIn.folder, false, err);
    if (!folder) {
        if (absentPlace(err)) return false;
        fail("cannot read", shownFolder, err);
        return std::nullopt;
    }
    struct stat st {};
    if (fstatat(folder.get(), std::string(kFileName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return S_ISREG(st.st_mode);
    }
    if (errno == ENOENT) return false;
    fail("cannot read", shownFile, errno);
    return std::nullopt;
}

std::optional<bool> Root::anyPresent() const {
    bool any = false;
    for (const auto& place : kEveryPlace) {
        const auto here = present(place);
        if (!here) return std::nullopt;
        any = any || *here;
    }
    return any;
}

std::optional<std::string> Root::read(const DropIn& dropIn) const {
    const std::string name(kFileName);
    const std::string shownFile = shownPath(dropIn.folder) + "/" + name;
    int err = 0;
    const Fd folder = openFolder(dropIn.folder, false, err);
    if (!folder) {
        fail("cannot read", shownFile, err);
        return std::nullopt;
    }
    // O_NONBLOCK: should a FIFO take the file's place meanwhile, the open must not hang.
    const Fd file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.get(), &st) < 0) {
        fail("cannot read", shownFile, errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxContent) {
        fail("cannot keep a copy for an undo of", shownFile, S_ISREG(st.st_mode) ? EFBIG : EINVAL);
        return std::nullopt;
    }
    std::string content;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail("cannot read", shownFile, errno);
            return std::nullopt;
        }
        if (n == 0 || content.size() > kMaxContent) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    return content;
}

std::optional<Snapshot> Root::snapshot() const {
    Snapshot held;
    for (std::size_t i = 0; i < kEveryPlace.size(); ++i) {
        const auto here = present(kEveryPlace[i]);
        if (!here) return std::nullopt;
        if (!*here) continue;
        held[i] = read(kEveryPlace[i]);
        if (!held[i]) return std::nullopt;
    }
    return held;
}

// Readers see the old file or the whole new one, never a part, also after a crash or power
// loss: write a temporary file beside it, sync, rename, sync the folder.
bool Root::write(const DropIn& dropIn, std::string_view content) const {
    const std::string shownFolder = shownPath(dropIn.folder);
    const std::string name(kFileName);
    const std::string shownFile = shownFolder + "/" + name;
    int err = 0;
    const Fd folder = openFolder(dropIn.folder, true, err);
    if (!folder) return fail("cannot use", shownFolder, err);

    std::string temp;
    Fd file = createTemp(folder.get(), temp);
    if (!file) return fail("cannot create a file in", shownFolder, errno);
    const std::string shownTemp = shownFolder + "/" + temp;
    bool ok = fchmod(file.get(), 0644) == 0 || fail("cannot set the mode of", shownTemp, errno);
    ok = ok && (writeAll(file.get(), content) || fail("cannot write", shownTemp, errno));
    ok = ok && (fsync(file.get()) == 0 || fail("cannot sync", shownTemp, errno));
    const int closed = close(file.release());
    ok = ok && (closed == 0 || fail("cannot write", shownTemp, errno));
    ok = ok && (renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) == 0 ||
                fail("cannot replace", shownFile, errno));
    if (!ok) {
        unlinkat(folder.get(), temp.c_str(), 0);
        return false;
    }
    return syncFolder(folder, shownFolder);
}

bool Root::remove(const DropIn& dropIn) const {
    const std::string shownFolder = shownPath(dropIn.folder);
    const std::string name(kFileName);
    const std::string shownFile = shownFolder + "/" + name;
    int err = 0;
    const Fd folder = openFolder(dropIn.folder, false, err);
    if (!folder) return absentPlace(err) || fail("cannot use", shownFolder, err);
    struct stat st {};
    if (fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
        return errno == ENOENT || fail("cannot read", shownFile, errno);
    }
    if (!S_ISREG(st.st_mode)) return true;  // not ours
    if (unlinkat(folder.get(), name.c_str(), 0) < 0) return fail("cannot remove", shownFile, errno);
    return syncFolder(folder, shownFolder);
}

bool Root::restore(const Snapshot& before) const {
    const auto now = snapshot();
    bool ok = true;
    for (std::size_t i = 0; i < kEveryPlace.size(); ++i) {
        if (now && (*now)[i] == before[i]) continue;
        ok = (before[i] ? write(kEveryPlace[i], *before[i]) : remove(kEveryPlace[i])) && ok;
    }
    return ok;
}

void Root::removeStaleTemps() const {
    for (const auto& place : kEveryPlace) {
        const std::string shownFolder = shownPath(place.folder);
        int err = 0;
        const Fd folder = openFolder(place.folder, false, err);
        if (!folder) {
            if (!absentPlace(err)) fail("cannot look into", shownFolder, err);
            continue;
        }
        // The listing gets a descriptor of its own, which closedir closes.
        Fd listed = reopen(folder);
        DIR* dir = listed ? fdopendir(listed.get()) : nullptr;
        if (dir == nullptr) {
            fail("cannot look into", shownFolder, errno);
            continue;
        }
        listed.release();
        while (const dirent* entry = readdir(dir)) {
            if (!isTempName(entry->d_name)) continue;
            struct stat st {};
            if (fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISREG(st.st_mode)) continue;
            if (unlinkat(folder.get(), entry->d_name, 0) < 0) {
                const int removeErr = errno;
                fail("cannot remove a temporary file in", shownFolder, removeErr);
            }
        }
        closedir(dir);
    }
}

}  // namespace tools::dropins
