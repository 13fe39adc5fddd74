// The no-icon notice: a way forward by desktop, and the language of the line on stderr.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/no_icon_words.h"

namespace platform::gtk {
namespace {

TEST(NoIconWords, AWayForwardByDesktop) {
    struct Case {
        const char* desktops;
        const char* arabicHint;
        const char* englishHint;
    };
    const Case cases[] = {
        {"GNOME", "gnome-shell-extension-appindicator", "AppIndicator extension"},
        {"ubuntu:GNOME", "gnome-shell-extension-appindicator", "AppIndicator extension"},
        {"KDE", "System Tray", "System Tray widget"},
        {"XFCE", "Status Tray Plugin", "Status Tray Plugin"},
        {"LXQt", "Status Notifier", "Status Notifier plugin"},
        {"X-Cinnamon", "System Tray", "System Tray applet"},
        {"MATE", "Notification Area", "Notification Area applet"},
        {"mate", "Notification Area", "Notification Area applet"},
        {"sway", "StatusNotifierItem", "system tray or a StatusNotifierItem host"},
        {"", "StatusNotifierItem", "system tray or a StatusNotifierItem host"},
        {":::", "StatusNotifierItem", "system tray or a StatusNotifierItem host"},
        {nullptr, "StatusNotifierItem", "system tray or a StatusNotifierItem host"},
    };
    for (const auto& c : cases) {
        const std::string name = c.desktops ? c.desktops : "(unset)";
        const auto arabic = noIconWords(c.desktops, true);
        const auto english = noIconWords(c.desktops, false);
        EXPECT_EQ(arabic.summary, "زنبروق يعمل دون أيقونة") << name;
        EXPECT_NE(arabic.body.find(c.arabicHint), std::string::npos) << name << ": " << arabic.body;
        EXPECT_NE(arabic.body.find("zanbaruq --toggle"), std::string::npos) << name;
        EXPECT_EQ(english.summary, "Zanbaruq is running without an icon") << name;
        EXPECT_NE(english.body.find(c.englishHint), std::string::npos) << name << ": " << english.body;
        EXPECT_NE(english.body.find("'zanbaruq --status'"), std::string::npos) << name;
        EXPECT_EQ(english.body.find_first_of("\xd8\xd9"), std::string::npos) << name << ": no Arabic letters";
    }
    EXPECT_EQ(noIconWords("KDE", false).body.find("GNOME"), std::string::npos) << "one desktop's hint only";
}

TEST(NoIconWords, ArabicByTheFirstLocaleVariableSet) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool arabic;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ar_EG.UTF-8", true},
        {nullptr, nullptr, "ar", true},
        {nullptr, nullptr, "ar.UTF-8", true},
        {nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, "arn_CL.UTF-8", false},  // Mapudungun, not Arabic
        {nullptr, nullptr, nullptr, false},
        {"C", nullptr, "ar_EG.UTF-8", false},  // LC_ALL wins
        {"", nullptr, "ar_EG.UTF-8", true},    // an empty one counts as unset
        {nullptr, "ar_SA.UTF-8", "en_GB.UTF-8", true},
        {nullptr, "en_GB.UTF-8", "ar_SA.UTF-8", false},
        {"ar_MA", "en_GB.UTF-8", nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arabicMessages(c.lcAll, c.lcMessages, c.lang), c.arabic)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
}

}  // namespace
}  // namespace platform::gtk
