// The preferences as the settings window and scripts leave them: a value that is missing or
// not of its kind reads as the default, and program lists are names, not paths or blanks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/testing/scripted.h"

namespace platform::settings {
namespace {

namespace pt = platform::testing;

TEST(SettingsTest, BadValuesReadAsTheDefaults) {
    struct Case {
        const char* key;
        DefaultsValue stored;
        Settings expected;
    };
    const auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {kKeepAwakeWhileFullscreen, true, with([](Settings& s) { s.keepAwakeWhileFullscreen = true; })},
        {kKeepAwakeWhileFullscreen, std::string("yes"), Settings{}},
        {kKeepAwakeWhileMediaPlays, std::string("1"), Settings{}},
        {kAllowDisplaySleep, true, with([](Settings& s) { s.allowDisplaySleep = true; })},
        {kNotifyAtEnd, false, with([](Settings& s) { s.notifyAtEnd = false; })},
        {kNotifyAtEnd, std::string("off"), Settings{}},
        {kBatteryGuardPercent, std::string("30"), with([](Settings& s) { s.batteryGuardPercent = 30; })},
        {kBatteryGuardPercent, std::string("0"), with([](Settings& s) { s.batteryGuardPercent = 0; })},
        {kBatteryGuardPercent, std::string("101"), Settings{}},
        {kBatteryGuardPercent, std::string("-5"), Settings{}},
        {kBatteryGuardPercent, std::string("20%"), Settings{}},
        {kBatteryGuardPercent, true, Settings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        pt::reset();
        pt::setDefault(c.key, c.stored);
        EXPECT_EQ(read(*UserDefaults::standardUserDefaults()), c.expected);
    }
}

TEST(SettingsTest, ProgramListsHoldNamesOnly) {
    struct Case {
        std::vector<std::string> stored;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"rsync", "make"}, {"rsync", "make"}},
        {{"  rsync\t", "/usr/bin/rsync", "rsync"}, {"rsync"}},
        {{"", "   ", "/", "/usr/bin/"}, {}},
        {{std::string(256, 'a'), std::string(255, 'b')}, {std::string(255, 'b')}},
        {{std::string("evil\0name", 9), "line\nbreak", "ok"}, {"ok"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programNames(c.stored), c.expected);
    }
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) many.push_back("p" + std::to_string(i));
    EXPECT_EQ(programNames(many).size(), kMostPrograms);

    pt::reset();
    pt::setStringListDefault(kKeepAwakeWhileRunning, {"/opt/x/backup.sh", "backup.sh"});
    EXPECT_EQ(read(*UserDefaults::standardUserDefaults()).keepAwakeWhileRunning, std::vector<std::string>{"backup.sh"});
}

}  // namespace
}  // namespace platform::settings
