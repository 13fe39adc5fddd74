#pragma once
// The texts of the desktop notifications, in the menu's language.
namespace platform::gtk::texts {

inline constexpr const char* kAppName = "زنبروق";
inline constexpr const char* kNoIconSummary = "زنبروق يعمل دون أيقونة";
inline constexpr const char* kNoIconBody =
    "لا شيء في سطح المكتب هذا يعرض أيقونات البرامج في شريط الحالة. سيظهر زنبروق فور توفّر ذلك.";
inline constexpr const char* kNoIconGnome =
    "في GNOME ثبّت إضافة AppIndicator وفعّلها (حزمة gnome-shell-extension-appindicator في Debian).";
inline constexpr const char* kAlreadyRunningSummary = "زنبروق يعمل من قبل";
inline constexpr const char* kAlreadyRunningBody = "أيقونته في شريط الحالة.";

}  // namespace platform::gtk::texts
