#pragma once
// Child processes, pipes to read their output, and facts about our own process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/responder.h"

namespace platform {

class FileHandle {
public:
    virtual ~FileHandle() = default;
    // Every byte up to end of file.
    virtual std::vector<std::uint8_t> readDataToEndOfFile() = 0;
};

class Pipe {
public:
    virtual ~Pipe() = default;
    static std::shared_ptr<Pipe> create();  // backend
    virtual std::shared_ptr<FileHandle> fileHandleForReading() = 0;
};

enum class TerminationReason { Exit, UncaughtSignal };

class Task {
public:
    using TerminationHandler = std::function<void(const std::shared_ptr<Task>&)>;

    virtual ~Task() = default;
    static std::shared_ptr<Task> create();  // backend

    virtual void setExecutableURL(std::string path) = 0;
    virtual void setArguments(std::vector<std::string> arguments) = 0;
    // The child's standard output goes into the pipe; unset, it shares ours.
    virtual void setStandardOutput(std::shared_ptr<Pipe> pipe) = 0;

    // Starts the child. On failure no child exists and `error` (when given) says why.
    virtual bool launchAndReturnError(Error* error) = 0;

    virtual bool isRunning() const = 0;
    // SIGTERM to this very child; returns at once. Never reaches another process.
    virtual void terminate() = 0;
    // Called once, on a thread of the facility's choosing, after the child has exited
    // for any reason; dropped after the call, so the handler may hold this task.
    virtual void setTerminationHandler(TerminationHandler handler) = 0;
    virtual void waitUntilExit() = 0;
    // Valid after exit: the exit status, or the signal number for a signalled child.
    virtual int terminationStatus() const = 0;
    virtual TerminationReason terminationReason() const = 0;
    virtual std::int32_t processIdentifier() const = 0;
};

class ProcessInfo {
public:
    static std::int32_t processIdentifier();  // backend
};

}  // namespace platform
