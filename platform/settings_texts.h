#pragma once
// The settings window's texts, the same in every backend's window. U+066A is the Arabic
// percent sign.
#include "platform/app_name.h"

namespace platform::settings_texts {

inline constexpr const char* kTitle = "إعدادات زنبروق";

// The conditions that switch «اسهر» on by themselves, and off again when they end.
inline constexpr const char* kTriggersHeading = "اسهر من تلقاء نفسك";
inline constexpr const char* kTriggersNote =
    "يعمل «اسهر» وحده ما دام الشرط قائماً، ويتوقف بانتهائه إن كان هو من شغّله ولم تلمسه أنت.";
inline constexpr const char* kWhileFullscreen = "ما دامت النافذة النشطة تملأ الشاشة";
inline constexpr const char* kWhileMediaPlays = "ما دام مشغّل وسائط يعرض صوتاً أو صورة";
inline constexpr const char* kWhileRunning = "ما دام أحد هذه البرامج يعمل:";
// Where the system gives no program a way to know that media plays (a Mac).
inline constexpr const char* kMediaUnavailableHere = "لا يتيح هذا النظام للبرامج أن تعرف متى تُعرض الوسائط.";
inline constexpr const char* kProgramsHint = "اسم الملف التنفيذي لكل برنامج، مثل rsync أو make";
inline constexpr const char* kAddProgram = "أضف";
inline constexpr const char* kRemoveProgram = "احذف";
inline constexpr const char* kProgramPlaceholder = "اسم البرنامج";

// The battery guard and the notices.
inline constexpr const char* kBatteryHeading = "البطارية";
inline constexpr const char* kBatteryGuard = "أوقف «اسهر» و«واصِل» على البطارية عند:";
inline constexpr const char* kBatteryGuardOff = "أبداً";
inline constexpr const char* kBatteryGuardUnit = "\u066A";
inline constexpr const char* kNotifyAtEnd = "نبّهني حين تنتهي المدة التي اخترتها";
inline constexpr const char* kAllowDisplaySleep = "اسمح للشاشة بأن تنطفئ مع إبقاء الحاسوب مستيقظاً";

inline constexpr const char* kClose = "أغلق";

}  // namespace platform::settings_texts
