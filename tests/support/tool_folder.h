#pragma once
// A temporary folder of fake system tools that record how they were run.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ToolRun {
    pid_t pid = 0;
    std::vector<std::string> args;
    std::vector<int> fds;
    std::vector<std::string> notes;
};

class ToolFolder {
public:
    ToolFolder();
    ~ToolFolder();
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string toolPath(const std::string& name) const { return path_ + "/" + name; }

    // What the tool does on its next runs (see the fake's header for the verbs).
    void configure(const std::string& name, const std::vector<std::string>& lines) const;
    void remove(const std::string& name) const;
    void makeNotExecutable(const std::string& name) const;
    void writeFile(const std::string& name, const std::string& bytes) const;

    std::vector<ToolRun> runs(const std::string& name) const;
    // Waits (real time) until `count` runs of `name` have been recorded.
    std::vector<ToolRun> waitForRuns(const std::string& name, std::size_t count,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool gotTerm(pid_t pid, const std::string& name) const;
    bool waitForTerm(pid_t pid, const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    std::string path_;
};

// True once `pid` no longer exists (neither running nor a zombie of ours).
bool processGone(pid_t pid);
bool waitUntilGone(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Zombie children of this process, right now.
int zombieChildren();
