#include "sleep_setting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "logind_reload.h"

namespace tools::sleepsetting {

namespace {

using dropins::Root;

constexpr std::string_view kLockFolder = "run";
constexpr const char* kLockName = "zanbaruq-pmset.lock";
// A change holds the lock for a few writes and two bounded bus calls; one that waits longer than
// this for its turn gives up rather than keep the program waiting.
constexpr unsigned kLockWaitSeconds = 30;

void onAlarm(int) {}

unsigned lockWaitSeconds() {
#ifdef ZANBARUQ_TEST_ROOT
    // Test builds only: a test sees a change give up without waiting half a minute.
    if (const char* text = std::getenv("ZB_TEST_PMSET_LOCK_WAIT")) {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0 && seconds < kLockWaitSeconds) {
            return static_cast<unsigned>(seconds);
        }
    }
#endif
    return kLockWaitSeconds;
}

// Waits for this change's turn; the lock is held until the returned descriptor closes.
Fd takeTurn(std::string_view tool, const Root& root) {
    int err = 0;
    const Fd folder = root.openFolder(kLockFolder, true, err);
    const std::string shown = root.shownPath(kLockFolder) + "/" + kLockName;
    Fd lock(folder ? openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
    struct stat st {};
    if (!lock || fstat(lock.get(), &st) < 0) {
        err = folder ? errno : err;
        complain(tool, "cannot open " + shown + ": " + errnoText(err));
        return Fd();
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        complain(tool, "not using " + shown + ": it must be a file that only root may open");
        return Fd();
    }

    struct sigaction wake {};
    struct sigaction before {};
    wake.sa_handler = onAlarm;  // no SA_RESTART: the alarm ends the wait with EINTR
    sigaction(SIGALRM, &wake, &before);
    alarm(lockWaitSeconds());
    const int locked = flock(lock.get(), LOCK_EX);
    err = errno;
    alarm(0);
    sigaction(SIGALRM, &before, nullptr);
    if (locked < 0) {
        complain(tool, err == EINTR ? "another change of the setting has not ended; try again"
                                    : "cannot lock " + shown + ": " + errnoText(err));
        return Fd();
    }
    return lock;
}

bool readsAsAsked(const Root& root, bool disable) {
    if (!disable) return root.anyPresent() == false;
    for (const auto& dropIn : dropins::kCurrent) {
        if (root.present(dropIn) != true) return false;
    }
    return true;
}

}  // namespace

bool change(std::string_view tool, const Root& root, bool disable, bool reload) {
    const Fd turn = takeTurn(tool, root);
    if (!turn) return false;
    root.removeStaleTemps();
    const auto before = root.snapshot();
    if (!before) return false;

    bool done = true;
    if (disable) {
        for (const auto& dropIn : dropins::kCurrent) done = done && root.write(dropIn, dropIn.content);
    } else {
        for (const auto& dropIn : dropins::kEveryPlace) done = root.remove(dropIn) && done;
    }
    if (!done || !readsAsAsked(root, disable)) {
        // Half a setting would leave the lid ignored while sleep still works, or the reverse.
        const bool restored = root.restore(*before);
        complain(tool, restored ? "the setting was left as it was"
                                : "the setting could not be put back as it was either; pmset -g shows it");
        return false;
    }
    if (reload) reloadLogind(tool);
    return true;
}

}  // namespace tools::sleepsetting
