#pragma once
// Starting a child: fork and exec, so that a child can be tied to our life (a death signal),
// which posix_spawn cannot do.
#include <sys/types.h>

namespace platform::linux_process {

struct SpawnRequest {
    const char* path;   // absolute
    char* const* argv;  // argv[0] first, null-terminated
    char* const* envp;
    int standardOutput = -1;  // becomes the child's 1; -1: it shares ours
    int deathSignal = 0;      // sent to the child when the spawning thread ends; 0: none
};

// The child's pid, or -errno when no child runs: fork failed, or exec did (the child that
// could not exec has been reaped). Only 0, 1 and 2 reach the child; it starts with default
// signal handling and nothing blocked.
pid_t spawnChild(const SpawnRequest& request);

}  // namespace platform::linux_process
