// The command line as it is read, before anything is sent: every bad form is refused on one
// line that names what is wrong, every good form asks for exactly what it says.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanbaruq {
namespace {

using platform::CommandLine;
using platform::parseCommandLine;
using platform::remote::Action;
using Kind = CommandLine::Kind;

// Marks where the parser shows an argument, so a test sees that it was passed through `shown`
// (which makes it safe for a terminal) and never printed as it came.
std::string marked(std::string_view arg) {
    // The expected texts look for these brackets: for the argument 0 a message must contain '<0>',
    // so one that printed the bare '0' would fail.
    return "<" + std::string(arg) + ">";
}

// The list holds only the arguments, without the program's name, so an empty list is a plain
// start.
CommandLine parse(const std::vector<const char*>& args) {
    return parseCommandLine(args, marked);
}

// Names the failing case in a message. The brackets keep empty arguments and stray spaces visible:
// --for with " 15m" becomes "[--for] [ 15m]".
std::string joined(const std::vector<const char*>& args) {
    std::string out;
    for (const char* arg : args) out += std::string(out.empty() ? "" : " ") + "[" + arg + "]";
    return out;
}

// Each case must give an error whose text contains every listed piece. The pieces are parts of the
// wording people read, so rewording a message means changing the table too.
TEST(CommandLineParsing, BadFormsAreRefusedOnOneLineNamingWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> named;  // each must be in the message
    };
    // Many cases sit just past a limit: 59s is one second short of a minute, 24h1s is 86401
    // seconds against the allowed 86400, and 1441 without a unit is 24 hours and one minute. A
    // huge number such as 99999999999 must be reported as too long, not wrap round into range. In
    // 1h30 the last number lacks a unit, 30m1h has its units in the wrong order, and 1m1m repeats
    // one. An option given twice counts as two actions, even when it is the same one.
    const Case cases[] = {
        // Durations: out of range, negative, not one.
        {{"--for", "0"}, {"--for", "'<0>'", "at least 1 minute"}},
        {{"--for", "59s"}, {"'<59s>'", "at least 1 minute"}},
        {{"--for", "-5m"}, {"'<-5m>'", "not a duration"}},
        {{"--for", "25h"}, {"'<25h>'", "at most 24 hours"}},
        {{"--for", "24h1s"}, {"'<24h1s>'", "at most 24 hours"}},
        {{"--for", "1441"}, {"'<1441>'", "at most 24 hours"}},
        {{"--for", "99999999999"}, {"'<99999999999>'", "at most 24 hours"}},
        {{"--for", "1x"}, {"'<1x>'", "not a duration"}},
        {{"--for", "1h30"}, {"'<1h30>'", "not a duration"}},
        {{"--for", "30m1h"}, {"'<30m1h>'", "not a duration"}},
        {{"--for", "1m1m"}, {"'<1m1m>'", "not a duration"}},
        {{"--for", "h"}, {"'<h>'", "not a duration"}},
        {{"--for", "1.5h"}, {"'<1.5h>'", "not a duration"}},
        {{"--for", " 15m"}, {"'< 15m>'", "not a duration"}},
        {{"--for", "nan"}, {"'<nan>'", "not a duration"}},
        {{"--for="}, {"'<>'", "not a duration"}},
        // Times of day.
        {{"--until", "24:00"}, {"'<24:00>'", "not a time of day"}},
        {{"--until", "7"}, {"'<7>'", "not a time of day"}},
        {{"--until", "07:60"}, {"'<07:60>'", "not a time of day"}},
        {{"--until", "7:5"}, {"'<7:5>'", "not a time of day"}},
        {{"--until", "007:30"}, {"'<007:30>'", "not a time of day"}},
        {{"--until", "-1:30"}, {"'<-1:30>'", "not a time of day"}},
        {{"--until", "07:30:00"}, {"'<07:30:00>'", "not a time of day"}},
        {{"--until", ":30"}, {"'<:30>'", "not a time of day"}},
        // Lid-closed mode and the battery guard.
        {{"--lid", "maybe"}, {"--lid", "'<maybe>'", "on or off"}},
        {{"--lid", "ON"}, {"'<ON>'"}},
        {{"--battery-guard", "101"}, {"--battery-guard", "'<101>'", "1 to 100"}},
        {{"--battery-guard", "-5"}, {"'<-5>'", "1 to 100"}},
        {{"--battery-guard", "50%"}, {"'<50%>'", "1 to 100"}},
        // A value missing, or given to a flag that takes none.
        {{"--for"}, {"--for needs a duration"}},
        {{"--until"}, {"--until needs a time of day"}},
        {{"--lid"}, {"--lid needs on or off"}},
        {{"--battery-guard"}, {"--battery-guard needs a percentage"}},
        {{"--on=yes"}, {"--on takes no value"}},
        // Two actions at once, whatever their order and values.
        {{"--on", "--off"}, {"one action at a time", "'<--on>'", "'<--off>'"}},
        {{"--for", "15m", "--on"}, {"one action at a time", "'<--for>'", "'<--on>'"}},
        {{"--on", "--for", "15m"}, {"one action at a time", "'<--on>'", "'<--for>'"}},
        {{"--lid", "on", "--lid", "off"}, {"one action at a time", "'<--lid>'"}},
        {{"--status", "--until", "07:30"}, {"one action at a time", "'<--status>'", "'<--until>'"}},
        {{"--help", "--version"}, {"one action at a time", "'<--help>'", "'<--version>'"}},
        {{"--quit", "--toggle"}, {"one action at a time"}},
        {{"--settings", "--on"}, {"one action at a time"}},
        {{"--settings=yes"}, {"--settings takes no value"}},
        // Unknown arguments, --json alone.
        {{"--verbose"}, {"unknown argument '<--verbose>'"}},
        {{"-h"}, {"unknown argument '<-h>'"}},
        {{"on"}, {"unknown argument '<on>'"}},
        {{""}, {"unknown argument '<>'"}},
        {{"--status=json"}, {"unknown argument '<--status=json>'"}},
        {{"--on", "15m"}, {"unknown argument '<15m>'"}},
        {{"--json"}, {"--json goes with --status"}},
        {{"--on", "--json"}, {"--json goes with --status"}},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        // EXPECT rather than ASSERT, so one wrong case does not hide the results of those after
        // it.
        EXPECT_EQ(line.kind, Kind::Error) << joined(c.args);
        EXPECT_TRUE(line.error.starts_with("zanbaruq: ")) << joined(c.args) << ": " << line.error;
        // This rules out a newline at the end of the message as well as one in the middle.
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << joined(c.args) << ": " << line.error;
        // Each piece is searched for on its own, so the test does not fix the order in which they
        // appear in the message.
        for (const auto& part : c.named)
            EXPECT_NE(line.error.find(part), std::string::npos) << joined(c.args) << ": " << line.error;
    }
}

// The limits refused in the test above are approached here from the allowed side: 60s and 1m are
// the shortest durations, 24h and 1440 the longest.
TEST(CommandLineParsing, GoodFormsAskForWhatTheySay) {
    struct Case {
        std::vector<const char*> args;
        Kind kind;
        // The fields from here on have defaults, so a row stops at the last one it cares about.
        // They are filled by position: a row that sets only json must still write out all the
        // fields before it, and a new field in the middle would shift the existing rows.
        Action action = Action::Toggle;
        double seconds = 0;
        int hour = 0;
        int minute = 0;
        bool on = false;
        // 0 stands for the guard switched off, which is what "--battery-guard off" must give.
        int percent = 0;
        bool json = false;
    };
    // Durations end up in seconds: 1h1m1s is 3600 + 60 + 1 = 3661, and a bare 90 is 90 * 60 =
    // 5400. A leading zero does not make a number octal, so 015m is 15 minutes. An hour may have
    // one digit, as in 0:05, but the minutes need two. A value may follow its option as the next
    // argument or after an equals sign, with the same result.
    const Case cases[] = {
        {{}, Kind::Start},
        {{"--help"}, Kind::Help},
        {{"--version"}, Kind::Version},
        {{"--status"}, Kind::Status},
        {{"--status", "--json"}, Kind::Status, Action::Toggle, 0, 0, 0, false, 0, true},
        {{"--json", "--status"}, Kind::Status, Action::Toggle, 0, 0, 0, false, 0, true},
        {{"--toggle"}, Kind::Request, Action::Toggle},
        {{"--on"}, Kind::Request, Action::On},
        {{"--off"}, Kind::Request, Action::Off},
        {{"--quit"}, Kind::Request, Action::Quit},
        {{"--settings"}, Kind::Request, Action::Settings},
        // A bare number is minutes; units go hours, minutes, seconds.
        {{"--for", "90"}, Kind::Request, Action::For, 90 * 60},
        {{"--for", "90s"}, Kind::Request, Action::For, 90},
        {{"--for", "15m"}, Kind::Request, Action::For, 15 * 60},
        {{"--for", "1h30m"}, Kind::Request, Action::For, 90 * 60},
        {{"--for", "1h1m1s"}, Kind::Request, Action::For, 3661},
        {{"--for", "2h"}, Kind::Request, Action::For, 2 * 3600},
        {{"--for", "24h"}, Kind::Request, Action::For, 24 * 3600},
        {{"--for", "1440"}, Kind::Request, Action::For, 24 * 3600},
        {{"--for", "1m"}, Kind::Request, Action::For, 60},
        {{"--for", "60s"}, Kind::Request, Action::For, 60},
        {{"--for", "015m"}, Kind::Request, Action::For, 15 * 60},
        {{"--for=15m"}, Kind::Request, Action::For, 15 * 60},
        {{"--until", "07:30"}, Kind::Request, Action::Until, 0, 7, 30},
        {{"--until", "0:05"}, Kind::Request, Action::Until, 0, 0, 5},
        {{"--until", "23:59"}, Kind::Request, Action::Until, 0, 23, 59},
        {{"--until", "00:00"}, Kind::Request, Action::Until, 0, 0, 0},
        {{"--until=18:00"}, Kind::Request, Action::Until, 0, 18, 0},
        {{"--lid", "on"}, Kind::Request, Action::Lid, 0, 0, 0, true},
        {{"--lid", "off"}, Kind::Request, Action::Lid, 0, 0, 0, false},
        {{"--lid=on"}, Kind::Request, Action::Lid, 0, 0, 0, true},
        {{"--battery-guard", "20"}, Kind::Request, Action::BatteryGuard, 0, 0, 0, false, 20},
        {{"--battery-guard", "100"}, Kind::Request, Action::BatteryGuard, 0, 0, 0, false, 100},
        {{"--battery-guard", "1"}, Kind::Request, Action::BatteryGuard, 0, 0, 0, false, 1},
        {{"--battery-guard", "off"}, Kind::Request, Action::BatteryGuard, 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        // ASSERT stops at the first wrong kind, because comparing the fields of a request that was
        // never made would only add noise. The parser's own error is printed to show why a good
        // form was refused.
        ASSERT_EQ(line.kind, c.kind) << joined(c.args) << ": " << line.error;
        // Checked before the skip below, so it covers every kind: json must be true for the two
        // orders of --status with --json and false everywhere else.
        EXPECT_EQ(line.json, c.json) << joined(c.args);
        // Start, Help, Version and Status ask nothing through the request, so the Toggle in their
        // rows is only the default and is not compared.
        if (c.kind != Kind::Request) continue;
        // All fields are compared, not just the one the action uses, so an option that also
        // changed another's field would fail: --until 07:30 must leave seconds and percent at 0.
        EXPECT_EQ(line.request.action, c.action) << joined(c.args);
        // Exact comparison of doubles is sound here, since every expected value is a whole number
        // of seconds no larger than 86400.
        EXPECT_EQ(line.request.seconds, c.seconds) << joined(c.args);
        EXPECT_EQ(line.request.hour, c.hour) << joined(c.args);
        EXPECT_EQ(line.request.minute, c.minute) << joined(c.args);
        EXPECT_EQ(line.request.on, c.on) << joined(c.args);
        EXPECT_EQ(line.request.percent, c.percent) << joined(c.args);
    }
}

}  // namespace
}  // namespace zanbaruq
