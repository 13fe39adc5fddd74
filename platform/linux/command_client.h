#pragma once
// The command line's side of the session bus interface: `zanbaruq ACTION` hands the action to
// the running program, starting it first where none runs, and `zanbaruq --status` reads its
// state. The exit statuses are remote_protocol.h's.
#include <cstdio>

#include "platform/remote.h"

namespace platform::gtk {

int sendRequest(const remote::Request& request, std::FILE* err);
// Hands `request` to a program that already runs, never starting one, and says nothing: true
// when it was done. Gives up after `timeoutMs`, as a program waiting for a password may.
bool sendToRunningProgram(const remote::Request& request, int timeoutMs);
int printStatus(bool json, std::FILE* out, std::FILE* err);

}  // namespace platform::gtk
