// Child processes (platform/task.h on the Linux backend), with real children.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/task.h"
#include "support/tool_folder.h"

using platform::Task;

namespace {

std::shared_ptr<Task> taskFor(const ToolFolder& tools, const std::string& name, std::vector<std::string> args) {
    auto t = Task::create();
    t->setExecutableURL(tools.toolPath(name));
    t->setArguments(std::move(args));
    return t;
}

TEST(Process, ChildGetsExactArgumentsAndOnlyStandardDescriptors) {
    ToolFolder tools;
    tools.configure("caffeinate", {"exit 0"});
    // A descriptor of ours without close-on-exec must still not reach the child.
    int leaky = ::dup(0);
    auto t = taskFor(tools, "caffeinate", {"-a", "two words", "", "ü"});
    ASSERT_TRUE(t->launchAndReturnError(nullptr));
    t->waitUntilExit();
    ::close(leaky);
    auto runs = tools.runs("caffeinate");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-a", "two words", "", "ü"}));
    EXPECT_EQ(runs[0].fds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(runs[0].pid, t->processIdentifier());
}

TEST(Process, ExitStatusAndReason) {
    ToolFolder tools;
    for (int status : {0, 1, 126, 255}) {
        tools.configure("pmset", {"exit " + std::to_string(status)});
        auto t = taskFor(tools, "pmset", {});
        ASSERT_TRUE(t->launchAndReturnError(nullptr));
        t->waitUntilExit();
        EXPECT_FALSE(t->isRunning());
        EXPECT_EQ(t->terminationStatus(), status);
        EXPECT_EQ(t->terminationReason(), platform::TerminationReason::Exit);
    }
}

TEST(Process, LaunchFailuresLeaveNoChild) {
    ToolFolder tools;
    tools.remove("caffeinate");
    tools.makeNotExecutable("pmset");
    for (const std::string& path : std::vector<std::string>{tools.toolPath("caffeinate"), tools.toolPath("pmset"), tools.path(), std::string("relative/tool"), std::string()}) {
        auto t = Task::create();
        t->setExecutableURL(path);
        platform::Error error;
        EXPECT_FALSE(t->launchAndReturnError(&error)) << path;
        EXPECT_FALSE(error.localizedDescription.empty());
        EXPECT_FALSE(t->isRunning());
        t->waitUntilExit();  // returns at once with no child
        t->terminate();      // and signals nothing
    }
}

TEST(Process, TerminateSendsSigtermAndHandlerRunsOnceOffTheCallingThread) {
    ToolFolder tools;
    auto t = taskFor(tools, "caffeinate", {});
    std::atomic<int> calls{0};
    std::promise<std::thread::id> where;
    ASSERT_TRUE(t->launchAndReturnError(nullptr));
    t->setTerminationHandler([&](const std::shared_ptr<Task>& exited) {
        EXPECT_EQ(exited, t);
        if (calls++ == 0) where.set_value(std::this_thread::get_id());
    });
    ASSERT_EQ(tools.waitForRuns("caffeinate", 1).size(), 1u);
    EXPECT_TRUE(t->isRunning());
    t->terminate();
    auto fut = where.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(fut.get(), std::this_thread::get_id());
    t->waitUntilExit();
    EXPECT_TRUE(tools.gotTerm(t->processIdentifier(), "caffeinate"));
    EXPECT_EQ(t->terminationStatus(), 143);
    t->terminate();  // after the exit: nothing to signal, nothing happens
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 1);
}

TEST(Process, HandlerAttachedAfterTheExitIsStillCalled) {
    ToolFolder tools;
    tools.configure("pmset", {"exit 3"});
    auto t = taskFor(tools, "pmset", {});
    ASSERT_TRUE(t->launchAndReturnError(nullptr));
    t->waitUntilExit();
    std::atomic<int> calls{0};
    t->setTerminationHandler([&](const std::shared_ptr<Task>&) { ++calls; });
    EXPECT_EQ(calls.load(), 1);
}

TEST(Process, SignalledChildReportsTheSignal) {
    ToolFolder tools;
    auto t = taskFor(tools, "caffeinate", {});
    ASSERT_TRUE(t->launchAndReturnError(nullptr));
    ::kill(t->processIdentifier(), SIGKILL);
    t->waitUntilExit();
    EXPECT_EQ(t->terminationReason(), platform::TerminationReason::UncaughtSignal);
    EXPECT_EQ(t->terminationStatus(), SIGKILL);
}

TEST(Process, PipeReadsOutputLargerThanThePipeBuffer) {
    ToolFolder tools;
    tools.configure("pmset", {"print-bytes 1048576", "exit 0"});
    auto t = taskFor(tools, "pmset", {"-g"});
    auto pipe = platform::Pipe::create();
    t->setStandardOutput(pipe);
    ASSERT_TRUE(t->launchAndReturnError(nullptr));
    auto data = pipe->fileHandleForReading()->readDataToEndOfFile();
    t->waitUntilExit();
    EXPECT_EQ(data.size(), 1048576u);
    // The child's stdout is the pipe, and still nothing beyond 0, 1, 2.
    EXPECT_EQ(tools.runs("pmset").at(0).fds, (std::vector<int>{0, 1, 2}));
}

TEST(Process, ManyCyclesLeaveNoZombieAndNoDescriptor) {
    ToolFolder tools;
    auto fdCount = [] {
        int n = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) ++n;
        return n;
    };
    // The event thread of platform/linux_process and its own descriptors come with the first child and stay.
    auto first = taskFor(tools, "pmset", {});
    tools.configure("pmset", {"exit 0"});
    ASSERT_TRUE(first->launchAndReturnError(nullptr));
    first->waitUntilExit();
    std::weak_ptr<Task> gone = first;
    first.reset();
    for (int i = 0; i < 500 && !gone.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int before = fdCount();
    std::vector<pid_t> pids;
    for (int i = 0; i < 50; ++i) {
        auto t = taskFor(tools, "caffeinate", {});
        ASSERT_TRUE(t->launchAndReturnError(nullptr));
        pids.push_back(t->processIdentifier());
        t->terminate();
    }
    for (pid_t pid : pids) EXPECT_TRUE(waitUntilGone(pid)) << pid;
    EXPECT_EQ(zombieChildren(), 0);
    // Watcher threads close their pidfds as the last task reference goes.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fdCount() != before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fdCount(), before);
}

}  // namespace

namespace {

// A time-limited child is ended whatever it does: reading its output and waiting for it
// both return, and it is gone.
TEST(Process, TimeLimitEndsAChildThatDoesNotAnswer) {
    ToolFolder tools;
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"keeps its output open and ignores SIGTERM", {"ignore-term", "hang"}},
        {"closes its output, then hangs", {"ignore-term", "close-stdout", "hang"}},
        {"leaves a child behind that holds its output", {"fork-holder", "ignore-term", "hang"}},
        {"talks without end", {"ignore-term", "print-forever"}},
    };
    for (const auto& [what, conf] : cases) {
        SCOPED_TRACE(what);
        tools.configure("pmset", conf);
        auto t = taskFor(tools, "pmset", {"-g"});
        t->setTimeLimit(0.3);
        auto pipe = platform::Pipe::create();
        t->setStandardOutput(pipe);
        ASSERT_TRUE(t->launchAndReturnError(nullptr));
        pipe->fileHandleForReading()->readDataUpToLength(1 << 20);  // returns, whatever the child does
        t->waitUntilExit();
        EXPECT_FALSE(t->isRunning());
        EXPECT_EQ(t->terminationReason(), platform::TerminationReason::UncaughtSignal);
        EXPECT_EQ(t->terminationStatus(), SIGKILL);
        EXPECT_TRUE(waitUntilGone(t->processIdentifier()));
    }
}

// A read gets exactly the bytes asked for from a child that talks without end, however many
// reads of the pipe that takes; the child then finds its output closed and ends. A read that
// went on regardless would last until the child's time limit ends it, then fail here.
TEST(Process, ReadFromAChildThatTalksWithoutEndStopsAtTheLengthAsked) {
    constexpr std::size_t kAsked = 100001;  // beyond the pipe's buffer, and no multiple of any block
    ToolFolder tools;
    tools.configure("pmset", {"print-forever"});
    auto t = taskFor(tools, "pmset", {"-g"});
    t->setTimeLimit(10);
    std::vector<std::uint8_t> data;
    {
        auto pipe = platform::Pipe::create();
        t->setStandardOutput(pipe);
        ASSERT_TRUE(t->launchAndReturnError(nullptr));
        data = pipe->fileHandleForReading()->readDataUpToLength(kAsked);
    }  // our end of the pipe closes here
    EXPECT_EQ(data.size(), kAsked);
    t->waitUntilExit();
    EXPECT_FALSE(t->isRunning());
    EXPECT_TRUE(waitUntilGone(t->processIdentifier()));
}

TEST(Process, FileHandleKeepsReadingItsOwnPipeAfterThePipeIsGone) {
    ToolFolder tools;
    tools.writeFile("out.txt", "hello");
    tools.configure("pmset", {"print " + tools.path() + "/out.txt", "exit 0"});
    std::shared_ptr<platform::FileHandle> handle;
    {
        auto t = taskFor(tools, "pmset", {});
        auto pipe = platform::Pipe::create();
        t->setStandardOutput(pipe);
        ASSERT_TRUE(t->launchAndReturnError(nullptr));
        handle = pipe->fileHandleForReading();
        t->waitUntilExit();
    }
    // The pipe's descriptor numbers go to the next files opened.
    std::vector<int> others;
    for (int i = 0; i < 8; ++i) others.push_back(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    auto data = handle->readDataUpToLength(64);
    for (int fd : others) ::close(fd);
    EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
}

#if defined(ZB_PROCESS_PROBE)
// A query must not outlive the program, however the program ends.
TEST(Process, TimeLimitedChildDiesWithTheProgram) {
    ToolFolder tools;
    tools.configure("pmset", {"ignore-term", "hang"});
    const std::string command = std::string(ZB_PROCESS_PROBE) + " " + tools.toolPath("pmset") + " outlive";
    FILE* probe = ::popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    int child = 0;
    ASSERT_EQ(std::fscanf(probe, "%d", &child), 1);
    ASSERT_EQ(tools.waitForRuns("pmset", 1).size(), 1u);
    // popen's shell execs the probe: its pid is the shell's child, and the tool's parent.
    pid_t probePid = 0;
    {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string rest;
        std::getline(stat, rest);
        std::istringstream(rest.substr(rest.rfind(')') + 2)) >> rest >> probePid;
    }
    ASSERT_GT(probePid, 1);
    ::kill(probePid, SIGKILL);
    ::pclose(probe);
    EXPECT_TRUE(waitUntilGone(child));
}

// The program may end while its children are ending; nothing of platform/linux_process may be torn
// down under its event thread (the sanitizer build reports any touch of freed memory).
TEST(Process, ProgramEndsWhileChildrenEnd) {
    ToolFolder tools;
    const std::string command = std::string(ZB_PROCESS_PROBE) + " " + tools.toolPath("caffeinate") + " end 8 2>&1";
    for (int round = 0; round < 10; ++round) {
        FILE* probe = ::popen(command.c_str(), "r");
        ASSERT_NE(probe, nullptr);
        std::string output;
        char buf[512];
        while (std::fgets(buf, sizeof buf, probe)) output += buf;
        EXPECT_EQ(::pclose(probe), 0) << output;
        EXPECT_EQ(output, "");
    }
}

// Started from a parent that ignores SIGCHLD (it is inherited through exec), the kernel
// would reap our children itself: platform/linux_process takes that back, and an end it could not
// observe never reads as success.
TEST(Process, IgnoredChildSignalNeverTurnsAFailureIntoSuccess) {
    ToolFolder tools;
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &old);
    tools.configure("osascript", {"exit 1"});
    auto failing = taskFor(tools, "osascript", {});
    ASSERT_TRUE(failing->launchAndReturnError(nullptr));
    failing->waitUntilExit();
    EXPECT_EQ(failing->terminationStatus(), 1);

    auto running = taskFor(tools, "caffeinate", {});
    ASSERT_TRUE(running->launchAndReturnError(nullptr));
    ASSERT_EQ(tools.waitForRuns("caffeinate", 1).size(), 1u);
    ::sigaction(SIGCHLD, &ignore, nullptr);
    running->terminate();
    running->waitUntilExit();
    EXPECT_FALSE(running->terminationReason() == platform::TerminationReason::Exit && running->terminationStatus() == 0);
    ::sigaction(SIGCHLD, &old, nullptr);
}
#endif

}  // namespace
