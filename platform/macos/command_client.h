#pragma once
// The command line's side on a Mac: `Zanbaruq ACTION` hands the action to the running program
// as an Apple event (remote_events.h), launching the program first where none runs, and waits
// for its answer; `--status` reads its state. The exit statuses are remote_protocol.h's.
#include <cstdio>

#include "platform/remote.h"

namespace platform::mac {

int sendRequest(const remote::Request& request, std::FILE* err);
int printStatus(bool json, std::FILE* out, std::FILE* err);

}  // namespace platform::mac
