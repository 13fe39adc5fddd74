#pragma once
// Every text the Linux backend shows of its own, in one place: the desktop notifications, the
// reasons in the launch-at-login alert, the tooltip's own lines and the autostart entry. The
// controller's texts are in ui/texts.h, the program's name in platform/app_name.h, the command
// line's help in platform/command_line.cpp.

namespace platform::gtk::texts {

// Desktop notifications, in the menu's language.
inline constexpr const char* kNoIconSummary = "زنبروق يعمل دون أيقونة";
inline constexpr const char* kNoIconBody =
    "لا شيء في سطح المكتب هذا يعرض أيقونات البرامج في شريط الحالة. سيظهر زنبروق فور توفّر ذلك.";
// The Latin names are isolated so that they keep their own order inside the Arabic sentence.
inline constexpr const char* kNoIconGnome =
    "في GNOME ثبّت إضافة \u2066AppIndicator\u2069 وفعّلها، وهي في الحزمة \u2066gnome-shell-extension-appindicator\u2069.";
// A way forward, by the desktop that XDG_CURRENT_DESKTOP names: the place for status icons
// that its panel offers, under the name its own panel settings list it by.
inline constexpr const char* kNoIconKde = "في \u2066KDE Plasma\u2069 أضف إلى اللوحة الودجة \u2066System Tray\u2069.";
inline constexpr const char* kNoIconXfce = "في \u2066Xfce\u2069 أضف إلى اللوحة الملحق \u2066Status Tray Plugin\u2069.";
inline constexpr const char* kNoIconLxqt = "في \u2066LXQt\u2069 أضف إلى اللوحة الملحق \u2066Status Notifier\u2069.";
inline constexpr const char* kNoIconCinnamon =
    "في \u2066Cinnamon\u2069 أضف إلى اللوحة البريمج \u2066System Tray\u2069.";
inline constexpr const char* kNoIconMate = "في \u2066MATE\u2069 أضف إلى اللوحة البريمج \u2066Notification Area\u2069.";
inline constexpr const char* kNoIconOther = "أضف لوحة فيها صينية نظام أو مضيف \u2066StatusNotifierItem\u2069.";
inline constexpr const char* kNoIconCommandLine =
    "وإلى ذلك الحين: \u2066zanbaruq --toggle\u2069 يشغّل «اسهر» أو يوقفه، و\u2066zanbaruq --status\u2069 يقول حاله.";

// The same on standard error, for a terminal or a log whose locale is not Arabic.
inline constexpr const char* kNoIconSummaryEnglish = "Zanbaruq is running without an icon";
inline constexpr const char* kNoIconBodyEnglish =
    "Nothing on this desktop shows programs' icons in the status bar. Zanbaruq appears as soon as something does.";
inline constexpr const char* kNoIconGnomeEnglish =
    "On GNOME, install and enable the AppIndicator extension (package gnome-shell-extension-appindicator).";
inline constexpr const char* kNoIconKdeEnglish = "On KDE Plasma, add the System Tray widget to a panel.";
inline constexpr const char* kNoIconXfceEnglish = "On Xfce, add the Status Tray Plugin to a panel.";
inline constexpr const char* kNoIconLxqtEnglish = "On LXQt, add the Status Notifier plugin to the panel.";
inline constexpr const char* kNoIconCinnamonEnglish = "On Cinnamon, add the System Tray applet to a panel.";
inline constexpr const char* kNoIconMateEnglish = "On MATE, add the Notification Area applet to a panel.";
inline constexpr const char* kNoIconOtherEnglish = "Add a panel with a system tray or a StatusNotifierItem host.";
inline constexpr const char* kNoIconCommandLineEnglish =
    "Meanwhile, 'zanbaruq --toggle' switches keep-awake on or off and 'zanbaruq --status' tells its state.";
inline constexpr const char* kAlreadyRunningSummaryEnglish = "Zanbaruq is already running";
inline constexpr const char* kAlreadyRunningBodyEnglish = "Its icon is in the status bar.";

inline constexpr const char* kAlreadyRunningSummary = "زنبروق يعمل من قبل";
inline constexpr const char* kAlreadyRunningBody = "أيقونته في شريط الحالة.";

// The tooltip's lines beyond the entries' state. The time left of a timed keep-awake, to the
// minute and rounded up ("within"), the noun agreeing with the number as Arabic wants it.
inline constexpr const char* kEndsWithinOneMinute = "ينتهي «اسهر» خلال دقيقة";
inline constexpr const char* kEndsWithinTwoMinutes = "ينتهي «اسهر» خلال دقيقتين";
inline constexpr const char* kEndsWithinFewMinutesFormat = "ينتهي «اسهر» خلال %d دقائق";  // 3 to 10 (mod 100)
inline constexpr const char* kEndsWithinMinutesFormat = "ينتهي «اسهر» خلال %d دقيقة";     // any other number
// Why a condition cannot be followed here, under its choice in the settings window.
inline constexpr const char* kNoFullscreenOnWayland =
    "في جلسة \u2066Wayland\u2069 لا يخبر سطح المكتب البرامج الأخرى أيّ نافذة تملأ الشاشة، فلا يراها زنبروق.";
inline constexpr const char* kNoFullscreenHere = "لا يخبر سطح المكتب هذا البرامج الأخرى أيّ نافذة تملأ الشاشة، فلا يراها زنبروق.";
inline constexpr const char* kNoProgramsHere = "لا يرى زنبروق البرامج العاملة هنا: نظام الملفات \u2066/proc\u2069 غير متاح.";

// A condition of the person's settings keeps keep-awake on.
inline constexpr const char* kKeptAwakeWhileFullscreen = "يبقى «اسهر» ما دامت النافذة النشطة تملأ الشاشة";
inline constexpr const char* kKeptAwakeWhileMediaPlays = "يبقى «اسهر» ما دام مشغّل وسائط يعرض";
inline constexpr const char* kKeptAwakeWhileProgramRuns = "يبقى «اسهر» ما دام برنامج من قائمتك يعمل";
inline constexpr const char* kWaitingForPassword = "أنتظر كلمة مرور المسؤول، والقائمة معطّلة حتى ذلك الحين";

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
