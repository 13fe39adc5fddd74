// The program's URLs, read from their parts as a Mac's NSURLComponents splits them: the five
// good forms ask for exactly what they say, anything else asks for nothing and says why.
// And text from outside as the log and the terminal show it.
#include "platform/remote_url.h"
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zanbaruq {
namespace {

using platform::remote::Action;
using platform::remote::requestFromUrl;
using platform::remote::UrlParts;
using Query = std::vector<std::pair<std::string, std::optional<std::string>>>;

UrlParts url(std::string host, Query query = {}, std::string path = "", std::string scheme = "zanbaruq") {
    UrlParts parts;
    parts.scheme = std::move(scheme);
    parts.host = std::move(host);
    parts.query = std::move(query);
    parts.path = std::move(path);
    return parts;
}

TEST(RemoteUrl, GoodFormsAskForWhatTheySay) {
    struct Case {
        UrlParts parts;
        Action action;
        double seconds = 0;
        int hour = 0;
        int minute = 0;
    };
    const Case cases[] = {
        {url("toggle"), Action::Toggle},
        {url("on"), Action::On},
        {url("off", {}, "/"), Action::Off},
        {url("ON", {}, "", "Zanbaruq"), Action::On},  // scheme and host are case-insensitive
        {url("Settings"), Action::Settings},
        {url("for", {{"minutes", "5"}}), Action::For, 300},
        {url("for", {{"minutes", "1"}}), Action::For, 60},
        {url("for", {{"minutes", "1440"}}), Action::For, 86400},
        {url("until", {{"time", "07:30"}}), Action::Until, 0, 7, 30},
        {url("until", {{"time", "0:05"}}), Action::Until, 0, 0, 5},
    };
    for (const auto& c : cases) {
        const auto got = requestFromUrl(c.parts);
        SCOPED_TRACE(c.parts.scheme + "://" + *c.parts.host);
        ASSERT_TRUE(got.request) << got.why;
        EXPECT_EQ(got.request->action, c.action);
        EXPECT_EQ(got.request->seconds, c.seconds);
        EXPECT_EQ(got.request->hour, c.hour);
        EXPECT_EQ(got.request->minute, c.minute);
    }
}

TEST(RemoteUrl, BadFormsAskForNothingAndSayWhy) {
    UrlParts noHost = url("");
    noHost.host.reset();
    UrlParts withFragment = url("on");
    withFragment.userPortOrFragment = true;
    struct Case {
        UrlParts parts;
        std::string why;  // part of the reason given
    };
    const Case cases[] = {
        {url("on", {}, "", "http"), "not a zanbaruq URL"},
        {noHost, "names no action"},
        {url(""), "names no action"},
        {withFragment, "no user, port or fragment"},
        {url("on", {}, "/now"), "path"},
        {url("lid"), "no such action"},  // only the five actions and the window are offered as URLs
        {url("quit"), "no such action"},
        {url("toggle", {{"minutes", "5"}}), "takes no query"},
        {url("settings", {{"tab", "1"}}), "takes no query"},
        {url("for"), "minutes=N"},
        {url("for", {{"minutes", std::nullopt}}), "minutes=N"},
        {url("for", {{"minutes", ""}}), "minutes=N"},
        {url("for", {{"minutes", "0"}}), "at least 1 minute"},
        {url("for", {{"minutes", "1441"}}), "at most 24 hours"},
        {url("for", {{"minutes", "99999999999999999999"}}), "minutes=N"},
        {url("for", {{"minutes", "-5"}}), "minutes=N"},
        {url("for", {{"minutes", "1h"}}), "minutes=N"},
        {url("for", {{"minutes", "5"}, {"minutes", "6"}}), "minutes=N"},
        {url("for", {{"Minutes", "5"}}), "minutes=N"},
        {url("until", {{"time", "24:00"}}), "time=HH:MM"},
        {url("until", {{"time", "7"}}), "time=HH:MM"},
        {url("until", {{"at", "07:30"}}), "time=HH:MM"},
    };
    for (const auto& c : cases) {
        const auto got = requestFromUrl(c.parts);
        SCOPED_TRACE(c.parts.scheme + "://" + c.parts.host.value_or("(none)") + c.parts.path);
        EXPECT_FALSE(got.request);
        EXPECT_NE(got.why.find(c.why), std::string::npos) << got.why;
    }
}

TEST(ShownText, ArrivesOnOneLineWithNothingThatActsOnTheTerminal) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"zanbaruq://for?minutes=5", "zanbaruq://for?minutes=5"},
        {"نام", "نام"},
        {"a\nb\r", "a\\x0ab\\x0d"},
        {"\x1b[2J", "\\x1b[2J"},
        {"back\\slash", "back\\\\slash"},
        {"\u202egnp.exe", "\\u202egnp.exe"},  // right-to-left override
        {"\xc2\x9b", "\\u009b"},              // C1 control
        {"\xff\xfe", "\\xff\\xfe"},           // not UTF-8
        {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xe2\x82", "\\xe2\\x82"},           // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(platform::shownOnOneLine(c.text), c.shown) << c.shown;
    EXPECT_EQ(platform::shownOnOneLine("abcdef", 3), "abc...");
    EXPECT_EQ(platform::shownOnOneLine("abc", 3), "abc");
}

}  // namespace
}  // namespace zanbaruq
