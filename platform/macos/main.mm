// The Mac program: with an ACTION it is the command line, which hands the action to the
// running program and exits; without one it is the program itself. The parse and the texts
// are the same as on Linux (command_line.h); carrying them out is command_client.mm's.
#import <Foundation/Foundation.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_delegate.h"
#include "platform/command_line.h"
#include "platform/macos/command_client.h"
#include "platform/macos/strings.h"
#include "platform/remote_protocol.h"
#include "platform/shown_text.h"

namespace {

namespace proto = platform::remote_protocol;

// Writes `text` in full; a reader that went away or a full disk is reported, not ignored.
int print(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return proto::kExitDone;
    std::fprintf(stderr, "zanbaruq: cannot write: %s\n", std::strerror(errno));
    return proto::kExitCannotWrite;
}

std::string version() {
    NSString* number = [[NSBundle mainBundle] objectForInfoDictionaryKey:@"CFBundleShortVersionString"];
    return [number isKindOfClass:[NSString class]] ? platform::fromNSString(number) : std::string("(unknown)");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        // Older systems pass the process serial number to a program that Launch Services starts.
        if (std::string_view(argv[i]).starts_with("-psn_")) continue;
        args.push_back(argv[i]);
    }
    const auto line =
        platform::parseCommandLine(args, [](std::string_view arg) { return platform::shownOnOneLine(arg); });
    switch (line.kind) {
        case platform::CommandLine::Kind::Start:
            return zanbaruq::runApplication();
        case platform::CommandLine::Kind::Help:
            return print(platform::helpText());
        case platform::CommandLine::Kind::Version:
            @autoreleasepool {
                return print("zanbaruq " + version() + "\n");
            }
        case platform::CommandLine::Kind::Status:
            return platform::mac::printStatus(line.json, stdout, stderr);
        case platform::CommandLine::Kind::Request:
            return platform::mac::sendRequest(line.request, stderr);
        case platform::CommandLine::Kind::Error:
            break;
    }
    std::fprintf(stderr, "%s\n", line.error.c_str());
    return proto::kExitUsage;
}
