// Runs children through platform::Task in a process of its own, for what a test
// cannot do inside its own process: be killed, or end while its children are ending.
//   process_probe TOOL outlive   launches TOOL with a time limit, prints its pid, then waits
//                                to be killed
//   process_probe TOOL end N     launches N children of TOOL, each with a termination
//                                handler, tells them to end and returns from main at once
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/main_thread_wait.h"
#include "platform/task.h"

namespace platform {
namespace {
struct Waiting {
    std::mutex mutex;
    std::condition_variable cv;
};
Waiting& waiting() {
    static Waiting* w = new Waiting;
    return *w;
}
}  // namespace

bool waitOnMainThread(const std::function<bool()>& done, WaitDeadline deadline) {
    std::unique_lock lock(waiting().mutex);
    while (!done())
        if (deadline && waiting().cv.wait_until(lock, *deadline) == std::cv_status::timeout)
            return done();
        else if (!deadline)
            waiting().cv.wait(lock);
    return true;
}

void wakeMainThread() {
    std::lock_guard lock(waiting().mutex);
    waiting().cv.notify_all();
}
}  // namespace platform

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::string tool = argv[1], mode = argv[2];
    if (mode == "outlive") {
        auto task = platform::Task::create();
        task->setExecutableURL(tool);
        task->setTimeLimit(60);
        if (!task->launchAndReturnError(nullptr)) return 1;
        std::printf("%d\n", task->processIdentifier());
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (mode == "end" && argc == 4) {
        // The children end while the program's statics go away: the event thread must not mind.
        std::vector<std::shared_ptr<platform::Task>> tasks;
        auto ended = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < std::atoi(argv[3]); ++i) {
            auto task = platform::Task::create();
            task->setExecutableURL(tool);
            if (!task->launchAndReturnError(nullptr)) return 1;
            task->setTerminationHandler([ended](const std::shared_ptr<platform::Task>&) { ++*ended; });
            tasks.push_back(task);
        }
        for (auto& t : tasks) t->terminate();
        return 0;
    }
    return 64;
}
