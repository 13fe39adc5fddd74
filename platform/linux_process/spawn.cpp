#include "platform/linux_process/spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace platform::linux_process {
namespace {

// In the child, between fork and exec: only async-signal-safe calls from here on.
void markCloseOnExecFrom3() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    rlimit limit{};
    int last = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
        last = static_cast<int>(limit.rlim_cur);
    for (int fd = 3; fd < last; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Tells the parent why the child could not become the program, and ends it.
[[noreturn]] void failChild(int errorFd) {
    const int e = errno;
    while (::write(errorFd, &e, sizeof e) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void becomeChild(const SpawnRequest& r, pid_t parent, int errorFd, const sigset_t& none) {
    if (r.deathSignal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, r.deathSignal) != 0) failChild(errorFd);
        // The parent may have died before the request took effect.
        if (::getppid() != parent) ::_exit(127);
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    if (r.standardOutput >= 0) {
        if (r.standardOutput == STDOUT_FILENO) {
            if (::fcntl(STDOUT_FILENO, F_SETFD, 0) < 0) failChild(errorFd);
        } else if (::dup2(r.standardOutput, STDOUT_FILENO) < 0) {
            failChild(errorFd);
        }
    }
    markCloseOnExecFrom3();
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(r.path, r.argv, r.envp);
    failChild(errorFd);
}

}  // namespace

pid_t spawnChild(const SpawnRequest& request) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0) return -errno;
    sigset_t all, none, old;
    sigfillset(&all);
    sigemptyset(&none);
    // No handler of ours may run in the child before its signals are back to default.
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) becomeChild(request, parent, report[1], none);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return -forkError;
    }
    // The report pipe closes on exec: end of file means the program runs.
    int childError = 0;
    ssize_t n;
    while ((n = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -(childError != 0 ? childError : ENOEXEC);
    }
    return pid;
}

}  // namespace platform::linux_process
