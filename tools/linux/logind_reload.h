#pragma once
// Asks systemd-logind to read its configuration again, but only once the owner of its bus
// name has been checked to really be systemd-logind.

#include <string_view>

namespace tools {

// SIGHUP to the verified owner of org.freedesktop.login1 on the system bus. Every failure is
// only a warning on standard error, under the name of the tool: sleep already follows the drop-ins (systemd-sleep reads
// them at each sleep), and logind reads them at its next start. Returns whether the signal went.
bool reloadLogind(std::string_view tool);

}  // namespace tools
