// The Linux program: its command line is answered first (no display needed for that), then the
// application runs. macOS passes arguments of its own to a bundle, so this stays Linux's.
#include <span>

#include "app/app_delegate.h"
#include "platform/linux/command_line.h"

int main(int argc, char** argv) {
    const std::span<const char* const> args(const_cast<const char* const*>(argv) + (argc > 0 ? 1 : 0),
                                            argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    if (const auto status = platform::gtk::answerCommandLine(args, ZB_VERSION, stdout, stderr)) return *status;
    return zanbaruq::runApplication();
}
