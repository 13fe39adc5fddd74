// The Linux program's command line: help, version and refusals printed here; actions and the
// state go to the running program (command_client.h).
#include "platform/linux/command_line.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "platform/linux/command_client.h"
#include "platform/remote_protocol.h"

namespace platform::gtk {
namespace {

namespace proto = platform::remote_protocol;

constexpr std::string_view kProgram = "zanbaruq";

// Code points that would end the line, be taken by the terminal as commands, or turn the text
// around (bidirectional controls) where an argument is shown.
bool unsafe(gunichar c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The argument as it may be shown on one line of a terminal: unsafe code points and bytes that
// are not UTF-8 are written as escapes.
std::string printable(std::string_view arg) {
    std::string out;
    char escaped[16];
    for (std::size_t i = 0; i < arg.size();) {
        const gunichar c = g_utf8_get_char_validated(arg.data() + i, static_cast<gssize>(arg.size() - i));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(arg[i]));
            out += escaped;
            ++i;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(g_utf8_next_char(arg.data() + i) - (arg.data() + i));
        if (c == '\\') {
            out += "\\\\";
        } else if (unsafe(c)) {
            std::snprintf(escaped, sizeof escaped, c < 0x80 ? "\\x%02x" : "\\u%04x", c);
            out += escaped;
        } else {
            out.append(arg, i, length);
        }
        i += length;
    }
    return out;
}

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
    const CommandLine line = parseCommandLine(args, printable);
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
