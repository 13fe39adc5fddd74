#pragma once
// The program's URLs: zanbaruq://toggle, zanbaruq://on, zanbaruq://off,
// zanbaruq://for?minutes=N, zanbaruq://until?time=HH:MM and zanbaruq://settings. The platform splits a URL into
// its parts (NSURLComponents on a Mac); what the parts ask for is read here, the same way
// everywhere. Anything else asks for nothing.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/remote.h"

namespace platform::remote {

inline constexpr std::string_view kUrlScheme = "zanbaruq";

struct UrlParts {
    std::string scheme;
    std::optional<std::string> host;
    std::string path;
    // Decoded; an item without "=" has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> query;
    bool userPortOrFragment = false;  // any of them present
};

struct UrlRequest {
    std::optional<Request> request;
    std::string why;  // when there is no request: in English, for the log
};

UrlRequest requestFromUrl(const UrlParts& url);

}  // namespace platform::remote
