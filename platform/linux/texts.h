#pragma once
// Every text the Linux backend shows of its own, in one place: the desktop notifications, the
// reasons in the launch-at-login alert and the autostart entry. The controller's texts are in
// ui/texts.h, the program's name in platform/app_name.h, the command line's help in
// platform/command_line.cpp.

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

// The keyboard shortcut, as the desktop's shortcut settings list it.
inline constexpr const char* kShortcutDescription = "شغّل «اسهر» أو أوقفه";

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
// Beside the English ones, as Name[ar] (the program's name, app_name.h) and Comment[ar]: the
// wording of the installed desktop entry.
inline constexpr const char* kAutostartCommentArabic = "يبقي الحاسوب مستيقظاً عند الطلب";

}  // namespace platform::gtk::texts
