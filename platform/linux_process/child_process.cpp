// Child processes on Linux: fork and exec, a pidfd per child watched by one event thread
// (event_thread.h), and waits that the program's main thread carries out in its own way.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/exit_notice.h"
#include "platform/main_thread_wait.h"
#include "platform/linux_process/event_thread.h"
#include "platform/linux_process/spawn.h"
#include "platform/task.h"

extern char** environ;

namespace platform {
namespace {

using linux_process::EventThread;
using Clock = std::chrono::steady_clock;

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

// Children are ours to reap: with SIGCHLD ignored (inherited through exec) the kernel would
// reap them itself and every exit would be lost.
void takeBackChildReaping() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_IGN && !(current.sa_flags & SA_NOCLDWAIT)) return;
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &defaults, nullptr);
}

class PosixTask;

// What a pipe and the handles made from it share: the writer, so that a read from a
// time-limited child ends with it.
struct PipeLink {
    std::mutex mutex;
    std::weak_ptr<PosixTask> writer;
};

class PosixFileHandle final : public FileHandle {
public:
    PosixFileHandle(int fd, std::shared_ptr<PipeLink> link) : fd_(fd), link_(std::move(link)) {}
    ~PosixFileHandle() override {
        if (fd_ >= 0) ::close(fd_);
    }
    std::vector<std::uint8_t> readDataToEndOfFile() override { return read(SIZE_MAX); }
    std::vector<std::uint8_t> readDataUpToLength(std::size_t length) override { return read(length); }

private:
    std::vector<std::uint8_t> read(std::size_t length);

    int fd_;  // our own duplicate: the pipe may go first
    std::shared_ptr<PipeLink> link_;
};

class PosixPipe final : public Pipe {
public:
    PosixPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
            // Reads never block the main thread: they wait for data through the event thread.
            ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PosixPipe() override {
        closeWriteEnd();
        if (read_ >= 0) ::close(read_);
    }
    std::shared_ptr<FileHandle> fileHandleForReading() override {
        const int fd = read_ >= 0 ? ::fcntl(read_, F_DUPFD_CLOEXEC, 3) : -1;
        return std::make_shared<PosixFileHandle>(fd, link_);
    }
    int writeEnd() const { return write_; }
    // Once the child has its copy, ours must go, or the reader never sees end of file.
    void closeWriteEnd() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    bool valid() const { return read_ >= 0 && write_ >= 0; }
    const std::shared_ptr<PipeLink>& link() const { return link_; }

private:
    int read_ = -1;
    int write_ = -1;
    std::shared_ptr<PipeLink> link_ = std::make_shared<PipeLink>();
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
    void setTimeLimit(TimeInterval seconds) override {
        if (seconds >= 0 && seconds < 1e9)
            limit_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    bool launchAndReturnError(Error* error) override;

    bool isRunning() const override {
        std::lock_guard lock(mutex_);
        return launched_ && !exited_;
    }

    void terminate() override { sendSignal(SIGTERM); }

    void setTerminationHandler(TerminationHandler handler) override {
        // An exit already reaped is reported at once, on this thread, even while the event
        // thread has yet to pass it on.
        if (!isRunning() && processIdentifier() > 0) notice_.exited();
        notice_.setHandler(std::move(handler), shared_from_this());
    }

    void waitUntilExit() override {
        {
            std::lock_guard lock(mutex_);
            if (!launched_ || exited_) return;
        }
        auto self = shared_from_this();
        if (waitOnMainThread([self] { return !self->isRunning(); }, deadline())) return;
        // Cut short: the limit has passed, or the program is asked to quit.
        endNow();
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

    // The moment a time-limited child is ended; none for the others.
    WaitDeadline deadline() const {
        std::lock_guard lock(mutex_);
        if (!limit_ || !launched_) return std::nullopt;
        return launchedAt_ + *limit_;
    }

    // SIGKILL, then a short wait for the end: a killed child goes at once unless the kernel
    // holds it, and then it must not hold us up.
    void endNow() {
        sendSignal(SIGKILL);
        std::unique_lock lock(mutex_);
        exitedCv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return exited_; });
    }

private:
    void sendSignal(int sig) {
        std::lock_guard lock(mutex_);
        if (!launched_ || exited_) return;
        // Unreaped, the pid cannot be reused, and the reaping waits for this lock.
        if (pidfd_ < 0 || signalPidfd(pidfd_, sig) < 0) ::kill(pid_, sig);
    }

    void watchExit() {
        auto* events = EventThread::instance();
        std::weak_ptr<PosixTask> weakSelf = weak_from_this();
        if (pidfd_ >= 0) {
            // The watch holds the task until its exit, as a waiting parent would.
            events->whenReadable(pidfd_, [self = shared_from_this()] { self->reap(); });
        } else {
            pollExit(events);
        }
        if (limit_) {
            events->at(launchedAt_ + *limit_, [weakSelf] {
                if (auto self = weakSelf.lock()) self->sendSignal(SIGKILL);
            });
        }
    }

    // Without a pidfd (an old kernel, a sandbox that forbids it), look now and then.
    void pollExit(EventThread* events) {
        events->at(Clock::now() + std::chrono::milliseconds(50), [self = shared_from_this(), events] {
            siginfo_t info{};
            const int rc = ::waitid(P_PID, static_cast<id_t>(self->pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            if (rc == 0 && info.si_pid == 0) {
                self->pollExit(events);
                return;
            }
            self->reap();
        });
    }

    void reap() {
        {
            std::lock_guard lock(mutex_);
            siginfo_t info{};
            int rc;
            // By its pidfd where there is one: a pid reaped elsewhere may already name another child.
#ifdef P_PIDFD
            const idtype_t by = pidfd_ >= 0 ? P_PIDFD : P_PID;
            const id_t id = pidfd_ >= 0 ? static_cast<id_t>(pidfd_) : static_cast<id_t>(pid_);
#else
            const idtype_t by = P_PID;
            const id_t id = static_cast<id_t>(pid_);
#endif
            while ((rc = ::waitid(by, id, &info, WEXITED)) < 0 && errno == EINTR) {
            }
            if (rc < 0) {
                // Reaped by someone else: its end is unknown, which is no success.
                reason_ = TerminationReason::Exit;
                status_ = kUnknownExitStatus;
            } else if (info.si_code == CLD_EXITED) {
                reason_ = TerminationReason::Exit;
                status_ = info.si_status;
            } else {
                reason_ = TerminationReason::UncaughtSignal;
                status_ = info.si_status;
            }
            exited_ = true;
        }
        exitedCv_.notify_all();
        wakeMainThread();
        notice_.exited();
    }

    std::string path_;
    std::vector<std::string> arguments_;
    std::shared_ptr<PosixPipe> stdout_;
    std::optional<Clock::duration> limit_;

    mutable std::mutex mutex_;
    std::condition_variable exitedCv_;
    ExitNotice notice_;
    bool launched_ = false;
    bool exited_ = false;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    Clock::time_point launchedAt_;
    int status_ = 0;
    TerminationReason reason_ = TerminationReason::Exit;
};

bool PosixTask::launchAndReturnError(Error* error) {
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
    // The thread that learns of the exit exists before there is a child to learn of.
    if (!EventThread::instance()) return fail(EAGAIN);
    takeBackChildReaping();

    std::vector<char*> argv;
    argv.push_back(path_.data());
    for (auto& a : arguments_) argv.push_back(a.data());
    argv.push_back(nullptr);

    linux_process::SpawnRequest request{path_.c_str(), argv.data(), environ};
    if (stdout_) request.standardOutput = stdout_->writeEnd();
    // A query must not outlive us, however we end.
    if (limit_) request.deathSignal = SIGKILL;
    const pid_t pid = linux_process::spawnChild(request);
    if (stdout_) stdout_->closeWriteEnd();
    if (pid < 0) return fail(-pid);

    {
        std::lock_guard lock(mutex_);
        pid_ = pid;
        // Unreaped, the pid cannot be reused, so opening the pidfd here is race free.
        pidfd_ = openPidfd(pid);
        launchedAt_ = Clock::now();
        launched_ = true;
    }
    if (stdout_) {
        std::lock_guard lock(stdout_->link()->mutex);
        stdout_->link()->writer = weak_from_this();
    }
    // The child has its end of the pipe; ours is the reader's to keep or drop.
    stdout_.reset();
    notice_.launched(shared_from_this());
    watchExit();
    return true;
}

std::vector<std::uint8_t> PosixFileHandle::read(std::size_t length) {
    std::vector<std::uint8_t> data;
    if (fd_ < 0 || length == 0) return data;
    std::shared_ptr<PosixTask> writer;
    {
        std::lock_guard lock(link_->mutex);
        writer = link_->writer.lock();
    }
    const WaitDeadline deadline = writer ? writer->deadline() : std::nullopt;

    bool finished = false;
    std::uint64_t watch = 0;
    bool watching = false;
    auto* events = EventThread::instance();
    // Drains what is there; once it would block, asks the event thread to say when more comes.
    auto drain = [&] {
        std::uint8_t buf[16384];
        while (!finished && data.size() < length) {
            const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, length - data.size()));
            if (n > 0) {
                data.insert(data.end(), buf, buf + n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN && events) {
                watching = true;
                watch = events->whenReadable(fd_, [] { wakeMainThread(); });
                return false;
            } else {
                finished = true;  // end of file, or an error: nothing more to read
            }
        }
        return true;
    };
    const bool complete = waitOnMainThread(
        [&] {
            if (watching) {
                events->cancel(watch);
                watching = false;
            }
            return drain();
        },
        deadline);
    if (watching) events->cancel(watch);
    // A time-limited writer still talking at its deadline, or when a quit cut the read short, is ended.
    if (!complete && writer) writer->endNow();
    return data;
}

}  // namespace

std::shared_ptr<Task> Task::create() {
    return std::make_shared<PosixTask>();
}
std::shared_ptr<Pipe> Pipe::create() {
    return std::make_shared<PosixPipe>();
}
std::int32_t ProcessInfo::processIdentifier() {
    return static_cast<std::int32_t>(::getpid());
}

}  // namespace platform
