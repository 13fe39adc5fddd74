#pragma once
// The program on whose behalf the keeper holds the setting, known by a pidfd it was handed.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tool_support.h"

namespace tools::keeper {

struct ProgramProcess {
    Fd pidfd;
    pid_t pid = 0;
    uid_t uid = 0;                // its real user
    std::uint64_t startTime = 0;  // in clock ticks since boot, as polkit identifies a process
};

// The process a descriptor received over the bus stands for. nullopt, with why, when it is no
// pidfd or its process has ended: /proc is read only while the pidfd shows the process alive,
// so what is read belongs to it and not to a later process with the same number.
std::optional<ProgramProcess> identify(int receivedFd, std::string& why);

// Whether the process is still running (a pidfd reads as ready once it has ended).
bool stillRunning(const Fd& pidfd);

}  // namespace tools::keeper
