#include "platform/remote_url.h"

#include <algorithm>
#include <cctype>

#include "platform/command_line.h"

namespace platform::remote {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

UrlRequest refused(std::string why) {
    return {std::nullopt, std::move(why)};
}

// The value of the one query item a timed action takes; nothing when there are others.
std::optional<std::string> onlyItem(const UrlParts& url, std::string_view name) {
    if (url.query.size() != 1 || url.query[0].first != name) return std::nullopt;
    return url.query[0].second;
}

}  // namespace

UrlRequest requestFromUrl(const UrlParts& url) {
    // Scheme and host are case-insensitive in a URL; the query's names are ours, exact.
    if (lowered(url.scheme) != kUrlScheme) return refused("not a zanbaruq URL");
    if (url.userPortOrFragment) return refused("a zanbaruq URL has no user, port or fragment");
    if (!url.host || url.host->empty()) return refused("the URL names no action");
    if (!url.path.empty() && url.path != "/") return refused("the URL has a path after its action");

    const std::string action = lowered(*url.host);
    Request r;
    if (action == "toggle" || action == "on" || action == "off" || action == "settings") {
        if (!url.query.empty()) return refused(action + " takes no query");
        r.action = action == "toggle" ? Action::Toggle
                   : action == "on"   ? Action::On
                   : action == "off"  ? Action::Off
                                      : Action::Settings;
    } else if (action == "for") {
        const auto minutes = onlyItem(url, "minutes");
        // Whole minutes only: parseDuration would also take "1h30m", which the URL does not offer.
        const bool digits = minutes && !minutes->empty() &&
                            std::all_of(minutes->begin(), minutes->end(), [](char c) { return c >= '0' && c <= '9'; });
        const auto seconds = digits ? parseDuration(*minutes) : std::nullopt;
        if (!seconds) return refused("for takes minutes=N, N whole minutes from 1 to 1440");
        r.action = Action::For;
        r.seconds = *seconds;
    } else if (action == "until") {
        const auto text = onlyItem(url, "time");
        const auto time = text ? parseTimeOfDay(*text) : std::nullopt;
        if (!time) return refused("until takes time=HH:MM on the 24-hour clock");
        r.action = Action::Until;
        r.hour = time->first;
        r.minute = time->second;
    } else {
        return refused("no such action");
    }
    if (auto why = whyInvalid(r)) return refused(*why);
    return {r, {}};
}

}  // namespace platform::remote
