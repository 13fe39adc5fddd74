// The Linux program's command line: help, version and refusals printed here; actions and the
// state go to the running program (command_client.h).
#include "platform/linux/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "platform/linux/command_client.h"
#include "platform/remote_protocol.h"
#include "platform/shown_text.h"

namespace platform::gtk {
namespace {

namespace proto = platform::remote_protocol;

constexpr std::string_view kProgram = "zanbaruq";

// Writes `text` in full; a reader that went away or a full disk is reported, not ignored.
int print(std::FILE* out, std::FILE* err, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0) return proto::kExitDone;
    const int error = errno;
    std::fprintf(err, "%.*s: cannot write: %s\n", static_cast<int>(kProgram.size()), kProgram.data(),
                 std::strerror(error));
    return proto::kExitCannotWrite;
}

}  // namespace

std::optional<int> answerCommandLine(std::span<const char* const> args, std::string_view version, std::FILE* out,
                                     std::FILE* err) {
    const CommandLine line = parseCommandLine(args, [](std::string_view arg) { return shownOnOneLine(arg); });
    switch (line.kind) {
        case CommandLine::Kind::Start:
            return std::nullopt;
        case CommandLine::Kind::Help:
            return print(out, err, helpText());
        case CommandLine::Kind::Version:
            return print(out, err, std::string(kProgram) + " " + std::string(version) + "\n");
        case CommandLine::Kind::Status:
            return printStatus(line.json, out, err);
        case CommandLine::Kind::Request:
            return sendRequest(line.request, err);
        case CommandLine::Kind::Error:
            break;
    }
    std::fputs((line.error + "\n").c_str(), err);
    return proto::kExitUsage;
}

}  // namespace platform::gtk
