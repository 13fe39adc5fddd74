#include "platform/linux/no_icon_words.h"

#include <glib.h>

#include <string_view>

#include "platform/linux/texts.h"

namespace platform::gtk {
namespace {

struct Hint {
    const char* desktop;  // as XDG_CURRENT_DESKTOP names it
    const char* arabic;
    const char* english;
};

// Stock GNOME has no place for status icons at all; an extension gives it one. The others
// have one in their panel, which a person may have removed or never added.
constexpr Hint kHints[] = {
    {"GNOME", texts::kNoIconGnome, texts::kNoIconGnomeEnglish},
    {"KDE", texts::kNoIconKde, texts::kNoIconKdeEnglish},
    {"XFCE", texts::kNoIconXfce, texts::kNoIconXfceEnglish},
    {"LXQt", texts::kNoIconLxqt, texts::kNoIconLxqtEnglish},
    {"X-Cinnamon", texts::kNoIconCinnamon, texts::kNoIconCinnamonEnglish},
    {"Cinnamon", texts::kNoIconCinnamon, texts::kNoIconCinnamonEnglish},
    {"MATE", texts::kNoIconMate, texts::kNoIconMateEnglish},
};

const Hint* hintFor(const char* desktops) {
    if (!desktops) return nullptr;
    gchar** names = g_strsplit(desktops, ":", -1);
    const Hint* found = nullptr;
    for (gchar** name = names; *name && !found; ++name)
        for (const Hint& hint : kHints)
            if (g_ascii_strcasecmp(*name, hint.desktop) == 0) found = &hint;
    g_strfreev(names);
    return found;
}

const char* firstSet(std::initializer_list<const char*> values) {
    for (const char* value : values)
        if (value && *value) return value;
    return nullptr;
}

}  // namespace

NoticeWords noIconWords(const char* desktops, bool arabic) {
    const Hint* hint = hintFor(desktops);
    NoticeWords words;
    words.summary = arabic ? texts::kNoIconSummary : texts::kNoIconSummaryEnglish;
    words.body = arabic ? texts::kNoIconBody : texts::kNoIconBodyEnglish;
    words.body += '\n';
    if (hint) {
        words.body += arabic ? hint->arabic : hint->english;
    } else {
        words.body += arabic ? texts::kNoIconOther : texts::kNoIconOtherEnglish;
    }
    // Wherever the icon is missing, the program can still be driven from a terminal.
    words.body += '\n';
    words.body += arabic ? texts::kNoIconCommandLine : texts::kNoIconCommandLineEnglish;
    return words;
}

bool arabicMessages(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* value = firstSet({lcAll, lcMessages, lang});
    if (!value) return false;
    const std::string_view locale = value;
    // "ar", "ar_EG.UTF-8", "ar.UTF-8", "ar@latin": the language comes first.
    return locale.starts_with("ar") && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
}

bool arabicMessages() {
    return arabicMessages(g_getenv("LC_ALL"), g_getenv("LC_MESSAGES"), g_getenv("LANG"));
}

}  // namespace platform::gtk
