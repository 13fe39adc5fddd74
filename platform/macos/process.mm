// Child processes on macOS: NSTask, NSPipe, NSProcessInfo.
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_notice.h"
#include "platform/macos/strings.h"
#include "platform/main_thread_wait.h"
#include "platform/task.h"

namespace platform {
namespace {

// What a pipe and the handles made from it share: when the child writing to it is ended
// (a time-limited one), so that a read from it can end then too.
struct PipeLink {
    std::mutex mutex;
    WaitDeadline writerDeadline;
};

// Bytes that arrive on the system's reading queue, for the main thread to collect.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    bool ended = false;
};

class MacFileHandle final : public FileHandle {
public:
    MacFileHandle(NSFileHandle* handle, std::shared_ptr<PipeLink> link) : handle_(handle), link_(std::move(link)) {}

    std::vector<std::uint8_t> readDataToEndOfFile() override { return read(SIZE_MAX); }
    std::vector<std::uint8_t> readDataUpToLength(std::size_t length) override { return read(length); }

private:
    // Read on the system's queue while the main thread waits as it always does: events go on
    // being handled, and a read from a time-limited child ends with it.
    std::vector<std::uint8_t> read(std::size_t length) {
        auto arrivals = std::make_shared<Arrivals>();
        [handle_ setReadabilityHandler:^(NSFileHandle* handle) {
            // A failed read raises; uncaught on this queue it would end the program. The
            // output then counts as ended.
            NSData* data = nil;
            @try {
                data = [handle availableData];
            } @catch (NSException* exception) {
                (void)exception;
            }
            {
                std::lock_guard lock(arrivals->mutex);
                if ([data length] == 0) {
                    arrivals->ended = true;  // end of file
                } else {
                    const auto* begin = static_cast<const std::uint8_t*>([data bytes]);
                    arrivals->bytes.insert(arrivals->bytes.end(), begin, begin + [data length]);
                    if (arrivals->bytes.size() >= length) arrivals->ended = true;
                }
            }
            if (arrivals->ended) [handle setReadabilityHandler:nil];
            wakeMainThread();
        }];
        WaitDeadline deadline;
        {
            std::lock_guard lock(link_->mutex);
            deadline = link_->writerDeadline;
        }
        waitOnMainThread(
            [arrivals] {
                std::lock_guard lock(arrivals->mutex);
                return arrivals->ended;
            },
            deadline);
        [handle_ setReadabilityHandler:nil];
        std::lock_guard lock(arrivals->mutex);
        auto bytes = std::move(arrivals->bytes);
        if (bytes.size() > length) bytes.resize(length);
        return bytes;
    }

    NSFileHandle* handle_;
    std::shared_ptr<PipeLink> link_;
};

class MacPipe final : public Pipe {
public:
    // Nil when no descriptors are left; the launch then fails.
    MacPipe() : pipe_([NSPipe pipe]) {}

    std::shared_ptr<FileHandle> fileHandleForReading() override {
        return std::make_shared<MacFileHandle>([pipe_ fileHandleForReading], link_);
    }
    NSPipe* native() const { return pipe_; }
    const std::shared_ptr<PipeLink>& link() const { return link_; }

private:
    NSPipe* pipe_;
    std::shared_ptr<PipeLink> link_ = std::make_shared<PipeLink>();
};

class MacTask final : public Task, public std::enable_shared_from_this<MacTask> {
public:
    void setExecutableURL(std::string path) override { path_ = std::move(path); }
    void setArguments(std::vector<std::string> arguments) override { arguments_ = std::move(arguments); }
    void setStandardOutput(std::shared_ptr<Pipe> pipe) override { stdout_ = std::dynamic_pointer_cast<MacPipe>(pipe); }
    void setTimeLimit(TimeInterval seconds) override {
        if (seconds >= 0 && seconds < 1e9) limit_ = seconds;
    }

    bool launchAndReturnError(Error* error) override {
        auto fail = [&](const std::string& why) {
            if (error) error->localizedDescription = why;
            return false;
        };
        if (launched_) return fail(std::strerror(EALREADY));
        // A relative path would resolve against the working folder; tools are named absolutely.
        if (path_.empty() || path_.front() != '/') return fail(std::strerror(ENOENT));
        if (stdout_ && !stdout_->native()) return fail(std::strerror(EMFILE));

        NSTask* task = [[NSTask alloc] init];
        [task setExecutableURL:[NSURL fileURLWithPath:toNSString(path_) isDirectory:NO]];
        NSMutableArray<NSString*>* arguments = [NSMutableArray arrayWithCapacity:arguments_.size()];
        for (const auto& a : arguments_) [arguments addObject:toNSString(a)];
        [task setArguments:arguments];
        // Launching closes our copy of the pipe's write end, so the reader sees end of file.
        if (stdout_) [task setStandardOutput:stdout_->native()];

        // Attached before the launch, so no exit can slip by between launch and attach.
        // It holds the task weakly: the notice holds it strongly until the exit.
        std::weak_ptr<MacTask> weakSelf = weak_from_this();
        [task setTerminationHandler:^(NSTask* finished) {
            // The system's object stays alive while we may let go of the last hold on ours.
            __attribute__((objc_precise_lifetime)) NSTask* hold = finished;
            (void)hold;
            if (auto self = weakSelf.lock()) self->notice_.exited();
            wakeMainThread();
        }];

        NSError* nsError = nil;
        BOOL ok = NO;
        std::string reason;
        @try {
            ok = [task launchAndReturnError:&nsError];
        } @catch (NSException* exception) {
            // Launching raises for some invalid set-ups instead of reporting them.
            ok = NO;
            reason = fromNSString([exception reason]);
        }
        if (!ok) {
            [task setTerminationHandler:nil];
            if (nsError) reason = fromNSString([nsError localizedDescription]);
            return fail(reason.empty() ? std::strerror(ENOEXEC) : reason);
        }
        task_ = task;
        launched_ = true;
        notice_.launched(shared_from_this());
        if (limit_ >= 0) {
            // A query that has not answered by its limit is ended; SIGKILL cannot be ignored.
            deadline_ =
                std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit_));
            if (stdout_) {
                std::lock_guard lock(stdout_->link()->mutex);
                stdout_->link()->writerDeadline = deadline_;
            }
            std::weak_ptr<MacTask> weakTask = weak_from_this();
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(limit_ * NSEC_PER_SEC)),
                           dispatch_get_global_queue(QOS_CLASS_UTILITY, 0), ^{
                               if (auto self = weakTask.lock()) self->endNow();
                           });
        }
        return true;
    }

    bool isRunning() const override { return launched_ && [task_ isRunning]; }

    void terminate() override {
        // The system reaps the child itself, so a task that is not running has no pid left
        // to signal, and its number may already belong to someone else.
        if (isRunning()) [task_ terminate];
    }

    void setTerminationHandler(TerminationHandler handler) override {
        // waitUntilExit can return before the system's report has come: a child already
        // gone counts as exited now, and the report that follows finds nothing left to do.
        if (launched_ && ![task_ isRunning]) notice_.exited();
        notice_.setHandler(std::move(handler), shared_from_this());
    }

    void waitUntilExit() override {
        if (!launched_) return;
        NSTask* task = task_;
        // Events go on being handled meanwhile; a query gives up at its limit or at a quit.
        if (waitOnMainThread([task] { return ![task isRunning]; }, deadline_)) return;
        endNow();
        // A killed child goes at once; its status is then there to be read.
        [task waitUntilExit];
    }

    int terminationStatus() const override {
        // The system raises when asked before the exit.
        if (!launched_ || [task_ isRunning]) return 0;
        return [task_ terminationStatus];
    }

    TerminationReason terminationReason() const override {
        if (!launched_ || [task_ isRunning]) return TerminationReason::Exit;
        return [task_ terminationReason] == NSTaskTerminationReasonUncaughtSignal ? TerminationReason::UncaughtSignal
                                                                                  : TerminationReason::Exit;
    }

    std::int32_t processIdentifier() const override { return launched_ ? [task_ processIdentifier] : -1; }

private:
    void endNow() {
        // Asked while it runs, so the number is still this child's: the system reaps it only
        // after its exit, which isRunning would have told.
        if (isRunning()) ::kill([task_ processIdentifier], SIGKILL);
    }

    std::string path_;
    std::vector<std::string> arguments_;
    std::shared_ptr<MacPipe> stdout_;
    double limit_ = -1;
    WaitDeadline deadline_;
    NSTask* task_ = nil;
    std::atomic<bool> launched_{false};
    ExitNotice notice_;
};

}  // namespace

std::shared_ptr<Task> Task::create() {
    return std::make_shared<MacTask>();
}
std::shared_ptr<Pipe> Pipe::create() {
    return std::make_shared<MacPipe>();
}
std::int32_t ProcessInfo::processIdentifier() {
    return [[NSProcessInfo processInfo] processIdentifier];
}

}  // namespace platform
