#pragma once
// Child processes, pipes to read their output, and facts about our own process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/responder.h"
#include "platform/timer.h"

namespace platform {

class FileHandle {
public:
    virtual ~FileHandle() = default;
    // Every byte up to end of file.
    virtual std::vector<std::uint8_t> readDataToEndOfFile() = 0;
    // At most `length` bytes, up to end of file. Read from a time-limited child (see
    // Task::setTimeLimit), it also ends when that child is ended, so it cannot hang.
    virtual std::vector<std::uint8_t> readDataUpToLength(std::size_t length) = 0;
};

class Pipe {
public:
    virtual ~Pipe() = default;
    static std::shared_ptr<Pipe> create();  // backend
    virtual std::shared_ptr<FileHandle> fileHandleForReading() = 0;
};

enum class TerminationReason { Exit, UncaughtSignal };
inline constexpr int kUnknownExitStatus = 255;

class Task {
public:
    using TerminationHandler = std::function<void(const std::shared_ptr<Task>&)>;

    virtual ~Task() = default;
    static std::shared_ptr<Task> create();  // backend

    virtual void setExecutableURL(std::string path) = 0;
    virtual void setArguments(std::vector<std::string> arguments) = 0;
    // The child's standard output goes into the pipe; unset, it shares ours.
    virtual void setStandardOutput(std::shared_ptr<Pipe> pipe) = 0;
    // For a child that must answer promptly (a query), set before the launch: it is ended
    // (SIGKILL, which it cannot ignore) once `seconds` have passed since its launch, when the
    // program is asked to quit while it waits for it, and when the program itself ends,
    // however it ends. Without a limit a child may take as long as it needs.
    virtual void setTimeLimit(TimeInterval seconds) = 0;

    // Starts the child. On failure no child exists and `error` (when given) says why.
    virtual bool launchAndReturnError(Error* error) = 0;

    virtual bool isRunning() const = 0;
    // SIGTERM to this very child; returns at once. Never reaches another process.
    virtual void terminate() = 0;
    // Called once, on a thread of the backend's choosing (not the main one), after the child has exited
    // for any reason; dropped after the call, so the handler may hold this task.
    virtual void setTerminationHandler(TerminationHandler handler) = 0;
    // Returns once the child has exited; for a time-limited child, at the latest once it has
    // been ended (it may then still be running for a moment: see isRunning).
    virtual void waitUntilExit() = 0;
    // Valid after exit: the exit status, or the signal number for a signalled child. A child
    // whose end could not be observed (it was reaped by someone else) counts as failed: an
    // exit with kUnknownExitStatus.
    virtual int terminationStatus() const = 0;
    virtual TerminationReason terminationReason() const = 0;
    virtual std::int32_t processIdentifier() const = 0;
};

class ProcessInfo {
public:
    static std::int32_t processIdentifier();  // backend
};

}  // namespace platform
