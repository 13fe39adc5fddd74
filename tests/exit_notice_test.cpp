// The exit notice that every backend's task reports through: one report per child, whatever the order
// of launch, exit and attaching the handler, and no hold left on the task afterwards.
#include "platform/exit_notice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ExitNotice;

// A task with its notice inside, as the backends' own: releasing the notice's hold may
// end the very object whose notice is reporting.
class NoticedTask final : public platform::Task, public std::enable_shared_from_this<NoticedTask> {
public:
    ExitNotice notice;

    void setExecutableURL(std::string) override {}
    void setArguments(std::vector<std::string>) override {}
    void setStandardOutput(std::shared_ptr<platform::Pipe>) override {}
    void setTimeLimit(platform::TimeInterval) override {}
    bool launchAndReturnError(platform::Error*) override { return true; }
    bool isRunning() const override { return !notice.hasExited(); }
    void terminate() override {}
    void setTerminationHandler(TerminationHandler handler) override {
        notice.setHandler(std::move(handler), shared_from_this());
    }
    void waitUntilExit() override {}
    int terminationStatus() const override { return 0; }
    platform::TerminationReason terminationReason() const override { return platform::TerminationReason::Exit; }
    std::int32_t processIdentifier() const override { return 1; }
};

enum class Step { Launch, Attach, AttachSecond, AttachEmpty, Exit };

struct Case {
    const char* name;
    std::vector<Step> steps;
    int firstCalls;
    int secondCalls;
};

const Case kCases[] = {
    {"attached before the exit", {Step::Launch, Step::Attach, Step::Exit}, 1, 0},
    {"attached after the exit", {Step::Launch, Step::Exit, Step::Attach}, 1, 0},
    {"exit seen twice, then attached", {Step::Launch, Step::Exit, Step::Exit, Step::Attach}, 1, 0},
    {"attached, then exit seen twice", {Step::Launch, Step::Attach, Step::Exit, Step::Exit}, 1, 0},
    {"replaced before the exit", {Step::Launch, Step::Attach, Step::AttachSecond, Step::Exit}, 0, 1},
    {"attached again after the report", {Step::Launch, Step::Attach, Step::Exit, Step::AttachSecond}, 1, 0},
    {"an empty handler reports nothing", {Step::Launch, Step::AttachEmpty, Step::Exit, Step::Attach}, 1, 0},
    {"exit before the launch is recorded", {Step::Exit, Step::Launch, Step::Attach}, 1, 0},
};

TEST(ExitNotice, ReportsEachExitOnceWithTheTask) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto task = std::make_shared<NoticedTask>();
        std::weak_ptr<NoticedTask> weak = task;
        int first = 0, second = 0;
        bool sawTask = true;
        auto handler = [&](int& counter) {
            return [&, weak](const std::shared_ptr<platform::Task>& reported) {
                ++counter;
                if (reported != weak.lock()) sawTask = false;
            };
        };
        for (Step step : c.steps) {
            switch (step) {
                case Step::Launch: task->notice.launched(task); break;
                case Step::Attach: task->setTerminationHandler(handler(first)); break;
                case Step::AttachSecond: task->setTerminationHandler(handler(second)); break;
                case Step::AttachEmpty: task->setTerminationHandler(nullptr); break;
                case Step::Exit: task->notice.exited(); break;
            }
        }
        EXPECT_EQ(first, c.firstCalls);
        EXPECT_EQ(second, c.secondCalls);
        EXPECT_TRUE(sawTask);
        // Once the exit is known, nothing holds the task but its owners.
        task.reset();
        EXPECT_TRUE(weak.expired());
    }
}

TEST(ExitNotice, HoldsAnUnownedTaskUntilItsExitIsReported) {
    // Its own allocation, not make_shared's shared one: then the object's memory goes
    // with its last strong hold, and a touch after that is a use after free.
    std::shared_ptr<NoticedTask> task(new NoticedTask);
    std::weak_ptr<NoticedTask> weak = task;
    task->notice.launched(task);
    bool aliveAtReport = false;
    task->setTerminationHandler([&](const std::shared_ptr<platform::Task>& reported) { aliveAtReport = reported != nullptr; });
    auto* notice = &task->notice;
    task.reset();
    ASSERT_FALSE(weak.expired()) << "a running child's task must outlive its owners";
    // The last hold goes during the report: the notice must not touch itself afterwards
    // (the sanitizer build would see it).
    notice->exited();
    EXPECT_TRUE(aliveAtReport);
    EXPECT_TRUE(weak.expired());
}

TEST(ExitNotice, DropsTheHandlerAfterTheCallSoItMayHoldTheTask) {
    auto task = std::make_shared<NoticedTask>();
    std::weak_ptr<NoticedTask> weak = task;
    task->notice.launched(task);
    // The handler holds the task, as the program's handler does through its queued task.
    auto held = task;
    task->setTerminationHandler([held](const std::shared_ptr<platform::Task>&) {});
    held.reset();
    task->notice.exited();
    task.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ExitNotice, RacingExitAndAttachReportExactlyOnce) {
    for (int round = 0; round < 500; ++round) {
        auto task = std::make_shared<NoticedTask>();
        task->notice.launched(task);
        std::atomic<int> calls{0};
        std::atomic<bool> go{false};
        std::thread system([&] {
            while (!go.load()) std::this_thread::yield();
            task->notice.exited();
        });
        go = true;
        task->setTerminationHandler([&](const std::shared_ptr<platform::Task>&) { ++calls; });
        system.join();
        // A waiter that found the child gone reports too; it must change nothing.
        task->notice.exited();
        ASSERT_EQ(calls.load(), 1) << "round " << round;
    }
}

}  // namespace
