#pragma once
// The texts of the desktop notifications, in the menu's language.
namespace platform::gtk::texts {

inline constexpr const char* kAppName = "زنبروق";
inline constexpr const char* kNoIconSummary = "زنبروق يعمل دون أيقونة";
inline constexpr const char* kNoIconBody =
    "لا شيء في سطح المكتب هذا يعرض أيقونات البرامج في شريط الحالة. سيظهر زنبروق فور توفّر ذلك.";
// The Latin names are isolated so that they keep their own order inside the Arabic sentence.
inline constexpr const char* kNoIconGnome =
    "في GNOME ثبّت إضافة \u2066AppIndicator\u2069 وفعّلها، وهي في الحزمة \u2066gnome-shell-extension-appindicator\u2069.";
inline constexpr const char* kAlreadyRunningSummary = "زنبروق يعمل من قبل";
inline constexpr const char* kAlreadyRunningBody = "أيقونته في شريط الحالة.";

}  // namespace platform::gtk::texts
