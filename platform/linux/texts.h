#pragma once
// Every text the Linux backend shows of its own, in one place: the desktop notifications, the
// reasons in the launch-at-login alert, the autostart entry and the command line's help. The
// controller's texts are in ui/texts.h, the program's name in platform/app_name.h.
#include <string_view>

namespace platform::gtk::texts {

// Desktop notifications, in the menu's language.
inline constexpr const char* kNoIconSummary = "زنبروق يعمل دون أيقونة";
inline constexpr const char* kNoIconBody =
    "لا شيء في سطح المكتب هذا يعرض أيقونات البرامج في شريط الحالة. سيظهر زنبروق فور توفّر ذلك.";
// The Latin names are isolated so that they keep their own order inside the Arabic sentence.
inline constexpr const char* kNoIconGnome =
    "في GNOME ثبّت إضافة \u2066AppIndicator\u2069 وفعّلها، وهي في الحزمة \u2066gnome-shell-extension-appindicator\u2069.";
inline constexpr const char* kAlreadyRunningSummary = "زنبروق يعمل من قبل";
inline constexpr const char* kAlreadyRunningBody = "أيقونته في شريط الحالة.";

// Why launch at login could not be changed, in the menu's language: the program speaks Arabic
// whatever the desktop's locale, and the system's texts for these reasons are English on most
// machines.
inline constexpr const char* kNotAFolder = "ليس مجلدًا";
inline constexpr const char* kAFolder = "مجلد لا ملف";
inline constexpr const char* kReadOnlyDisk = "القرص للقراءة فقط";
inline constexpr const char* kDiskFull = "لا مساحة على القرص";
inline constexpr const char* kNotAllowed = "لا إذن بذلك";
inline constexpr const char* kMissing = "غير موجود";

// The autostart entry, as a desktop's list of programs started at login shows it.
inline constexpr const char* kAutostartName = "Zanbaruq";
inline constexpr const char* kAutostartComment = "Keeps the computer awake on demand";

// The command line, in English as terminal programs are.
inline constexpr std::string_view kHelp =
    "Usage: zanbaruq [--help | --version]\n"
    "Keeps the computer awake on demand from an icon in the status bar (the system tray).\n"
    "Started without arguments it shows the icon; its menu switches keep-awake, lid-closed\n"
    "mode, timed keep-awake and launch at login.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "See zanbaruq(1).\n";

}  // namespace platform::gtk::texts
