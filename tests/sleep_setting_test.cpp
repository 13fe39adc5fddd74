// Query and change of the sleep-disable setting through the system tools.
#include "power/sleep_setting.h"
#include "support/controller_fixture.h"

namespace zanbaruq {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(SleepQueryRule, FirstLineNamingTheSettingDecides) {
    const std::pair<std::string, bool> cases[] = {
        {"System-wide power settings:\n SleepDisabled\t\t1\n", true},
        {"System-wide power settings:\n SleepDisabled\t\t0\n", false},
        {" SleepDisabled\t\t0\n SleepDisabled\t\t1\n", false},
        {" SleepDisabled\t\t10\n", true},
        {" sleepdisabled 1\n SLEEPDISABLED 1\n", false},
        {"Currently in use:\n SleepDisabled\t\t1", true},
        {"\n\n SleepDisabled 1\n\n", true},
        {"", false},
        {"SleepDisabled\n", false},
        {"hibernatemode 1\n", false},
        {"x1SleepDisabled\n", true},
        {std::string(" SleepDisabled\t\t1\xff\n"), false},    // invalid UTF-8: empty text
        {std::string(" SleepDisabled\t\t1\xc0\xaf\n"), false},  // overlong form
        {std::string(" SleepDisabled\t\t1 \xd8\xa7\n"), true},  // valid Arabic letter
    };
    for (const auto& [output, expected] : cases) EXPECT_EQ(sleepDisabledInOutput(bytes(output)), expected) << output;
}

TEST(SleepQueryRule, Utf8Validation) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"\xe2\x98\x95\xef\xb8\x8e", true},
        {"\xf0\x9f\x90\xba", true},
        {"\xed\xa0\x80", false},          // surrogate
        {"\xf4\x90\x80\x80", false},      // past U+10FFFF
        {"\xe2\x98", false},              // cut short
        {"\x80", false},                  // lone continuation
        {"\xe0\x80\xaf", false},          // overlong
        {std::string("a\0b", 3), true},   // NUL is a character like any other
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(decodeUtf8(bytes(text)).has_value(), valid) << text;
}

TEST(SleepChangeScript, IsTheFixedTextWithOneDigit) {
    EXPECT_EQ(pmsetScript(true), "do shell script \"pmset -a disablesleep 1\" with administrator privileges");
    EXPECT_EQ(pmsetScript(false), "do shell script \"pmset -a disablesleep 0\" with administrator privileges");
    EXPECT_EQ(pmsetScript(true).size(), 71u);
}

class SleepSetting : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        launch();
    }
};

TEST_F(SleepSetting, QueryRunsTheToolWithDashGAndReadsItsOutput) {
    tools->writeFile("out.txt", "System-wide power settings:\n SleepDisabled\t\t1\n");
    tools->configure("pmset", {"print " + tools->path() + "/out.txt", "exit 0"});
    EXPECT_TRUE(probe().systemSleepDisabled());
    auto runs = tools->runs("pmset");
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().args, std::vector<std::string>{"-g"});
}

TEST_F(SleepSetting, QueryJudgesOutputEvenAfterAFailingExit) {
    tools->writeFile("out.txt", " SleepDisabled\t\t1\n");
    tools->configure("pmset", {"print " + tools->path() + "/out.txt", "exit 2"});
    EXPECT_TRUE(probe().systemSleepDisabled());
}

TEST_F(SleepSetting, QueryReadsOutputLargerThanAPipeWithoutHanging) {
    tools->writeFile("out.txt", " SleepDisabled\t\t1\n");
    tools->configure("pmset", {"print-bytes 204800", "print " + tools->path() + "/out.txt", "exit 0"});
    EXPECT_TRUE(probe().systemSleepDisabled());
}

// A tool that does not answer in a few seconds, or answers without end, must not hold up
// the start or the quit, nor grow the program: it is ended, and the setting reads as off.
TEST_F(SleepSetting, QueryThatDoesNotFinishItsAnswerCountsAsNotDisabledAndLeavesNoTool) {
    tools->writeFile("on.txt", " SleepDisabled\t\t1\n");
    const std::string on = "print " + tools->path() + "/on.txt";
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"talks without end", {"ignore-term", "print-forever"}},
        {"says too much, then the line", {"print-bytes 300000", on, "exit 0"}},
        {"answers, then never ends", {on, "ignore-term", "hang"}},
        {"answers, then closes its output and never ends", {on, "ignore-term", "close-stdout", "hang"}},
        {"answers, then dies by a signal", {on, "die 9"}},
    };
    for (const auto& [what, conf] : cases) {
        SCOPED_TRACE(what);
        tools->configure("pmset", conf);
        const auto before = tools->runs("pmset").size();
        EXPECT_FALSE(probe().systemSleepDisabled());
        auto runs = tools->runs("pmset");
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_TRUE(waitUntilGone(runs.back().pid));
    }
}

TEST_F(SleepSetting, QueryWithoutTheToolIsFalse) {
    tools->remove("pmset");
    EXPECT_FALSE(probe().systemSleepDisabled());
}

TEST_F(SleepSetting, ChangeRunsTheScriptAndTrustsOnlyStatusZero) {
    struct Case {
        bool disable;
        const char* conf;
        bool result;
    };
    const Case cases[] = {
        {true, "exit 0", true},
        {false, "exit 0", true},
        {true, "exit 1", false},
        {false, "exit 126", false},
    };
    for (const auto& c : cases) {
        tools->configure("osascript", {c.conf});
        auto before = tools->runs("osascript").size();
        EXPECT_EQ(probe().runPmset(c.disable), c.result) << c.conf;
        auto runs = tools->runs("osascript");
        ASSERT_EQ(runs.size(), before + 1);
        // Exactly two arguments: the flag and the script, byte for byte.
        const std::vector<std::string> expected{"-e", pmsetScript(c.disable)};
        EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const ToolRun& r) { return r.args == expected; }));
        for (const auto& r : runs) EXPECT_EQ(r.args.size(), 2u);
    }
}

TEST_F(SleepSetting, ChangeWithoutTheToolOrKilledIsFalse) {
    tools->configure("osascript", {"wait"});
    // A tool that dies by a signal has not made the change.
    std::thread killer([&] {
        auto runs = tools->waitForRuns("osascript", 1);
        if (!runs.empty()) ::kill(runs[0].pid, SIGKILL);
    });
    EXPECT_FALSE(probe().runPmset(true));
    killer.join();
    tools->remove("osascript");
    EXPECT_FALSE(probe().runPmset(true));
}

}  // namespace
}  // namespace zanbaruq
