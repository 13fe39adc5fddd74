#pragma once
// Every text of the controller that the user sees, in one place. The program's name is in
// platform/app_name.h (the backends show it too); what a backend shows of its own is in that
// backend's texts file (platform/linux/texts.h).
#include "platform/app_name.h"

namespace zanbaruq::texts {

inline constexpr const char* kHeader = "النوم ما خِلق لعيون الذيابة 🐺";
inline constexpr const char* kKeepAwake = "اسهر";
inline constexpr const char* kKeepAwakeSubtitle = "ستبقى الشاشة مفتوحة طالما اللابتوب مفتوح";
inline constexpr const char* kLidMode = "واصِل";
inline constexpr const char* kLidModeSubtitle = "ستبقى الشاشة مفتوحة حتى وإن أغلقت اللابتوب";
inline constexpr const char* kDuration = "نم بعد";
inline constexpr const char* kLogin = "افتح زنبروق عند التشغيل";
inline constexpr const char* kHints = "أظهر التوضيحات";
inline constexpr const char* kWebsite = "موقع زنبروق، اضغط هنا";
inline constexpr const char* kCredit = "دلمزيف أفضل مبرمج في العالم 👑";
inline constexpr const char* kQuit = "أغلق زنبروق";

inline constexpr const char* kPresetQuarterHour = "ربع ساعة";
inline constexpr const char* kPresetHalfHour = "نصف ساعة";
inline constexpr const char* kPresetHour = "ساعة";
inline constexpr const char* kPresetThreeHours = "ثلاث ساعات";

// Minutes, then seconds with two digits; minutes are never folded into hours.
inline constexpr const char* kCountdownFormat = "لن أنام إلا بعد %d:%02d";

// Shown on the status button when the icon image cannot be had.
inline constexpr const char* kGlyphOn = "\u2615\uFE0E";  // hot beverage, text presentation
inline constexpr const char* kGlyphOff = "\u25CB";       // white circle

// The battery guard's notices. The percentages are whole numbers; U+066A is the Arabic percent sign.
inline constexpr const char* kBatteryLowTitle = "البطارية ضعيفة";
inline constexpr const char* kBatteryLowTitleFormat = "البطارية ضعيفة: %d\u066A";
inline constexpr const char* kEndedBoth = "أوقفتُ «اسهر» و«واصِل»، فسينام الجهاز كعادته.";
inline constexpr const char* kEndedKeepAwake = "أوقفتُ «اسهر»، فسينام الجهاز كعادته.";
inline constexpr const char* kEndedLidMode = "أوقفتُ «واصِل»، فسينام الجهاز كعادته.";
inline constexpr const char* kLidModeStillOn = "تعذّر إيقاف «واصِل»، فأوقفه من القائمة.";
inline constexpr const char* kLidOnBatteryTitle = "«واصِل» على البطارية";
inline constexpr const char* kLidOnBatteryUntilFormat =
    "سيبقى اللابتوب يعمل وهو مغلق حتى تنزل البطارية إلى %d\u066A، فلا تضعه في حقيبة حتى ذلك الحين.";
inline constexpr const char* kLidOnBattery = "سيبقى اللابتوب يعمل وهو مغلق على البطارية، فلا تضعه في حقيبة.";

// The end of a timed keep-awake.
inline constexpr const char* kTimedEndTitle = "انتهت مدة «اسهر»";
inline constexpr const char* kTimedEnd = "انقضت المدة التي اخترتها، فسينام الجهاز كعادته.";
inline constexpr const char* kTimedEndLidStillOn = "انقضت المدة التي اخترتها، لكن «واصِل» ما زال يعمل فلن ينام الجهاز حتى توقفه.";

inline constexpr const char* kAlertTitle = platform::kAppName;
inline constexpr const char* kLoginFailedPrefix = "تعذّر تغيير إعداد بدء التشغيل: ";

}  // namespace zanbaruq::texts
