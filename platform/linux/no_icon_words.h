#pragma once
// What the notice says when nothing shows the program's icon: that it runs without one, and
// what the person can do on the desktop it found. The desktop notification speaks Arabic, like
// the whole interface; the line on standard error speaks the terminal's language, English
// unless its locale is Arabic.
#include <string>

namespace platform::gtk {

struct NoticeWords {
    std::string summary;
    std::string body;
    bool operator==(const NoticeWords&) const = default;
};

// `desktops`: XDG_CURRENT_DESKTOP's value (names separated by ':', the most particular first),
// or null. The first name known here decides; none known, a tray or host in general.
NoticeWords noIconWords(const char* desktops, bool arabic);

// Whether messages are to be Arabic, by the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty. Only read: the locale need not be installed.
bool arabicMessages(const char* lcAll, const char* lcMessages, const char* lang);
bool arabicMessages();  // by the environment

}  // namespace platform::gtk
