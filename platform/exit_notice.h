#pragma once
// A child's exit, delivered to its termination handler exactly once; every backend's task uses it.
//
// The system reports an exit on a thread of its own, and the caller may attach the
// handler before or after that; a caller that has waited for the child may also learn of
// the exit before the system's report arrives. Whichever comes first, the handler runs
// once, and is dropped right after, so it may hold the task it reports.
#include <memory>
#include <mutex>
#include <utility>

#include "platform/task.h"

namespace platform {

class ExitNotice {
public:
    // From the launch until the exit has been reported, the notice holds the task, as a
    // watcher of the child would: the exit of a child nobody else holds still gets reported.
    // Too late once the exit has been seen: then there is nothing left to wait for.
    void launched(std::shared_ptr<Task> task) {
        std::lock_guard lock(mutex_);
        if (!exited_) task_ = std::move(task);
    }

    // The child has exited. Safe from any thread, any number of times; the first call counts.
    void exited() {
        Task::TerminationHandler handler;
        std::shared_ptr<Task> task;
        {
            std::lock_guard lock(mutex_);
            if (exited_) return;
            exited_ = true;
            task = std::move(task_);
            if (handler_) {
                handler = std::move(handler_);
                handler_ = nullptr;
                reported_ = true;
            }
        }
        if (handler) handler(task);
        // `task` may have been the last hold on the object this notice belongs to:
        // nothing here touches a member after this point.
    }

    // Attaches the handler for `self`. After the exit it runs at once, on this thread,
    // unless the exit has already been reported to an earlier handler.
    void setHandler(Task::TerminationHandler handler, const std::shared_ptr<Task>& self) {
        {
            std::lock_guard lock(mutex_);
            if (!exited_) {
                handler_ = std::move(handler);
                return;
            }
            if (reported_ || !handler) return;
            reported_ = true;
        }
        handler(self);
    }

    bool hasExited() const {
        std::lock_guard lock(mutex_);
        return exited_;
    }

private:
    mutable std::mutex mutex_;
    Task::TerminationHandler handler_;
    std::shared_ptr<Task> task_;
    bool exited_ = false;
    bool reported_ = false;
};

}  // namespace platform
