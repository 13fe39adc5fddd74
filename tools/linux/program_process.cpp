/*
 * Turns a received descriptor into a checked record of the process behind it: pid, real user and
 * start time. identify() takes its own copy of the descriptor, proves that it is a pidfd, then
 * reads /proc between two checks that the process still runs. The helpers give an empty text or
 * nullopt for a missing or malformed file, which identify() treats as a failure.
 */
#include "program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tools::keeper {

namespace {

std::string readSmall(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "key:" on the line that starts with it.
std::optional<long long> field(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(key)) continue;
        char* end = nullptr;
        // strtoll skips the tab after the key and stops at the next one, so "Uid:\t1000\t1001"
        // gives 1000, the real user.
        const long long value = std::strtoll(line.c_str() + key.size(), &end, 10);
        if (end == line.c_str() + key.size()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// Field 22 of /proc/PID/stat; the command name before it may hold spaces and parentheses.
std::optional<std::uint64_t> startTimeOf(pid_t pid) {
    const std::string stat = readSmall("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis ends the name: in "42 (a) b) S 1" the fields resume at S.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string word;
    // The first word after the name is field 3, so after 20 reads word holds field 22.
    for (int field = 3; field <= 22; ++field) {
        if (!(rest >> word)) return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

}  // namespace

bool stillRunning(const Fd& pidfd) {
    pollfd entry{pidfd.get(), POLLIN, 0};
    // A timeout of 0 only looks and never waits; a poll error counts as ended.
    return poll(&entry, 1, 0) == 0;
}

std::optional<ProgramProcess> identify(int receivedFd, std::string& why) {
    ProgramProcess process;
    // The copy outlives the received descriptor, is closed on exec and stays clear of 0 to 2.
    process.pidfd = Fd(fcntl(receivedFd, F_DUPFD_CLOEXEC, 3));
    if (!process.pidfd) {
        why = "cannot keep the descriptor: " + errnoText(errno);
        return std::nullopt;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(process.pidfd.get());
    char target[64] = {};
    const ssize_t n = readlink(self.c_str(), target, sizeof target - 1);
    const auto pid = field(readSmall("/proc/self/fdinfo/" + std::to_string(process.pidfd.get())), "Pid:");
    // readlink adds no terminating null, so the view is bounded by n.
    if (n <= 0 || !std::string_view(target, static_cast<std::size_t>(n)).ends_with("[pidfd]") || !pid) {
        why = "not a process descriptor";
        return std::nullopt;
    }
    if (*pid <= 0 || !stillRunning(process.pidfd)) {
        why = "the program has ended";
        return std::nullopt;
    }
    process.pid = static_cast<pid_t>(*pid);
    const auto uid = field(readSmall("/proc/" + std::to_string(process.pid) + "/status"), "Uid:");
    const auto startTime = startTimeOf(process.pid);
    // Read while it ran: the number cannot have passed to another process meanwhile.
    if (!uid || !startTime || !stillRunning(process.pidfd)) {
        why = "the program has ended";
        return std::nullopt;
    }
    process.uid = static_cast<uid_t>(*uid);
    process.startTime = *startTime;
    return process;
}

}  // namespace tools::keeper
