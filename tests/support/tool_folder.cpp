#include "support/tool_folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

ToolFolder::ToolFolder() {
    std::string tmpl = (fs::temp_directory_path() / "zb-tools-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    for (const char* name : {"caffeinate", "pmset", "osascript"}) fs::create_symlink(ZB_FAKE_TOOL, toolPath(name));
}

ToolFolder::~ToolFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ToolFolder::configure(const std::string& name, const std::vector<std::string>& lines) const {
    std::ofstream out(path_ + "/" + name + ".conf");
    for (const auto& l : lines) out << l << "\n";
}

void ToolFolder::remove(const std::string& name) const { fs::remove(toolPath(name)); }

void ToolFolder::makeNotExecutable(const std::string& name) const {
    fs::remove(toolPath(name));
    std::ofstream(toolPath(name)) << "#!/bin/sh\nexit 0\n";
    ::chmod(toolPath(name).c_str(), 0644);
}

void ToolFolder::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
}

std::vector<ToolRun> ToolFolder::runs(const std::string& name) const {
    std::vector<ToolRun> out;
    const std::string prefix = name + "-";
    for (const auto& entry : fs::directory_iterator(path_)) {
        std::string file = entry.path().filename().string();
        if (file.rfind(prefix, 0) != 0 || entry.path().extension() != ".rec") continue;
        ToolRun run;
        run.pid = static_cast<pid_t>(std::stol(file.substr(prefix.size())));
        std::ifstream in(entry.path());
        int section = 0;
        for (std::string line; std::getline(in, line);) {
            if (line == "--fds") section = 1;
            else if (line == "--notes") section = 2;
            else if (section == 0) run.args.push_back(line);
            else if (section == 1) run.fds.push_back(std::stoi(line));
            else run.notes.push_back(line);
        }
        out.push_back(run);
    }
    // Oldest first: by the record's time of writing would race; pids will do within a test.
    std::sort(out.begin(), out.end(), [](const ToolRun& a, const ToolRun& b) { return a.pid < b.pid; });
    return out;
}

std::vector<ToolRun> ToolFolder::waitForRuns(const std::string& name, std::size_t count,
                                             std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto r = runs(name);
        if (r.size() >= count || std::chrono::steady_clock::now() > until) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ToolFolder::gotTerm(pid_t pid, const std::string& name) const {
    return fs::exists(path_ + "/" + name + "-" + std::to_string(pid) + ".term");
}

bool ToolFolder::waitForTerm(pid_t pid, const std::string& name, std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!gotTerm(pid, name)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool waitUntilGone(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int zombieChildren() {
    int zombies = 0;
    const std::string me = std::to_string(::getpid());
    std::error_code ec;
    fs::directory_iterator procs("/proc", ec);
    if (ec) return 0;  // no /proc to look in (a Mac): the check has nothing to say
    for (const auto& entry : procs) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == me) ++zombies;
    }
    return zombies;
}
