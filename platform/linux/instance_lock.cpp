// One instance per user. A second one would find the sleep-disable setting that the first
// switched on for lid-closed mode, and its launch would switch it off behind the first one's
// back; two icons would also fight over one keep-awake. The lock lives as long as the process
// (close-on-exec, so no child keeps it) and goes with it however it ends.
#include "platform/linux/instance_lock.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::gtk {

bool anotherInstanceRuns() {
    const std::string path = std::string(g_get_user_runtime_dir()) + "/zanbaruq.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;  // no place for a lock: better two instances than none
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace platform::gtk
