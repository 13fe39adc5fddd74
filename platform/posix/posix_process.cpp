#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/task.h"

extern char** environ;

namespace platform {
namespace {

posix::WaitHook& waitHook() {
    static posix::WaitHook hook;
    return hook;
}

std::function<void()>& exitWakeup() {
    static std::function<void()> wakeup;
    return wakeup;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int signalPidfd(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

class PosixFileHandle final : public FileHandle {
public:
    explicit PosixFileHandle(int fd) : fd_(fd) {}
    std::vector<std::uint8_t> readDataToEndOfFile() override {
        std::vector<std::uint8_t> data;
        if (fd_ < 0) return data;
        std::uint8_t buf[16384];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                data.insert(data.end(), buf, buf + n);
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        return data;
    }

private:
    int fd_;
};

class PosixPipe final : public Pipe {
public:
    PosixPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    ~PosixPipe() override {
        closeWriteEnd();
        if (read_ >= 0) ::close(read_);
    }
    std::shared_ptr<FileHandle> fileHandleForReading() override {
        return std::make_shared<PosixFileHandle>(read_);
    }
    int writeEnd() const { return write_; }
    // Once the child has its copy, ours must go, or the reader never sees end of file.
    void closeWriteEnd() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    bool valid() const { return read_ >= 0 && write_ >= 0; }

private:
    int read_ = -1;
    int write_ = -1;
};

class PosixTask final : public Task, public std::enable_shared_from_this<PosixTask> {
public:
    ~PosixTask() override {
        if (pidfd_ >= 0) ::close(pidfd_);
    }

    void setExecutableURL(std::string path) override { path_ = std::move(path); }
    void setArguments(std::vector<std::string> arguments) override { arguments_ = std::move(arguments); }
    void setStandardOutput(std::shared_ptr<Pipe> pipe) override {
        stdout_ = std::dynamic_pointer_cast<PosixPipe>(pipe);
    }

    bool launchAndReturnError(Error* error) override {
        auto fail = [&](int err) {
            if (error) error->localizedDescription = std::strerror(err);
            return false;
        };
        {
            std::lock_guard lock(mutex_);
            if (launched_) return fail(EALREADY);
        }
        if (path_.empty() || path_.front() != '/') return fail(ENOENT);
        if (stdout_ && !stdout_->valid()) return fail(EMFILE);

        std::vector<char*> argv;
        argv.push_back(path_.data());
        for (auto& a : arguments_) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdout_) posix_spawn_file_actions_adddup2(&actions, stdout_->writeEnd(), STDOUT_FILENO);
        // Only 0, 1 and 2 reach the child, whatever other libraries left open.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The child starts with default signal handling and nothing blocked.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, path_.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (stdout_) stdout_->closeWriteEnd();
        if (rc != 0) return fail(rc);

        {
            std::lock_guard lock(mutex_);
            pid_ = pid;
            // Unreaped, the pid cannot be reused, so opening the pidfd here is race free.
            pidfd_ = openPidfd(pid);
            launched_ = true;
        }
        std::thread([self = shared_from_this()] { self->watch(); }).detach();
        return true;
    }

    bool isRunning() const override {
        std::lock_guard lock(mutex_);
        return launched_ && !exited_;
    }

    void terminate() override {
        std::lock_guard lock(mutex_);
        if (!launched_ || exited_) return;
        if (pidfd_ >= 0) {
            signalPidfd(pidfd_, SIGTERM);
        } else {
            // Holding the lock keeps the watcher from reaping, so the pid is still ours.
            ::kill(pid_, SIGTERM);
        }
    }

    void setTerminationHandler(TerminationHandler handler) override {
        std::unique_lock lock(mutex_);
        if (exited_ && !handlerCalled_ && handler) {
            // The child was faster than us: report it now rather than never.
            handlerCalled_ = true;
            lock.unlock();
            handler(shared_from_this());
            return;
        }
        handler_ = std::move(handler);
    }

    void waitUntilExit() override {
        {
            std::lock_guard lock(mutex_);
            if (!launched_ || exited_) return;
        }
        if (auto& hook = waitHook()) {
            hook([this] { return !isRunning(); });
            return;
        }
        std::unique_lock lock(mutex_);
        exitedCv_.wait(lock, [this] { return exited_; });
    }

    int terminationStatus() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    TerminationReason terminationReason() const override {
        std::lock_guard lock(mutex_);
        return reason_;
    }
    std::int32_t processIdentifier() const override {
        std::lock_guard lock(mutex_);
        return pid_;
    }

private:
    void watch() {
        int rawStatus = 0;
        for (;;) {
            // Wait for the exit without reaping, so terminate() stays safe until we take the lock.
            siginfo_t info{};
            int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
            if (rc == 0 || errno != EINTR) break;
        }
        TerminationHandler handler;
        {
            std::lock_guard lock(mutex_);
            while (::waitpid(pid_, &rawStatus, 0) < 0 && errno == EINTR) {
            }
            if (WIFSIGNALED(rawStatus)) {
                reason_ = TerminationReason::UncaughtSignal;
                status_ = WTERMSIG(rawStatus);
            } else {
                reason_ = TerminationReason::Exit;
                status_ = WEXITSTATUS(rawStatus);
            }
            exited_ = true;
            if (handler_ && !handlerCalled_) {
                handlerCalled_ = true;
                handler = std::move(handler_);
            }
            handler_ = nullptr;
        }
        exitedCv_.notify_all();
        if (auto& wakeup = exitWakeup()) wakeup();
        if (handler) handler(shared_from_this());
    }

    std::string path_;
    std::vector<std::string> arguments_;
    std::shared_ptr<PosixPipe> stdout_;

    mutable std::mutex mutex_;
    std::condition_variable exitedCv_;
    TerminationHandler handler_;
    bool handlerCalled_ = false;
    bool launched_ = false;
    bool exited_ = false;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int status_ = 0;
    TerminationReason reason_ = TerminationReason::Exit;
};

}  // namespace

namespace posix {
void setWaitHook(WaitHook hook) { waitHook() = std::move(hook); }
void setExitWakeup(std::function<void()> wakeup) { exitWakeup() = std::move(wakeup); }
}  // namespace posix

std::shared_ptr<Task> Task::create() { return std::make_shared<PosixTask>(); }
std::shared_ptr<Pipe> Pipe::create() { return std::make_shared<PosixPipe>(); }
std::int32_t ProcessInfo::processIdentifier() { return static_cast<std::int32_t>(::getpid()); }

}  // namespace platform
