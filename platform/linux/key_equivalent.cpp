#include "platform/linux/key_equivalent.h"

namespace platform::gtk {

std::optional<KeyEquivalent> parseKeyEquivalent(const std::string& text) {
    const auto size = static_cast<gssize>(text.size());
    if (text.empty() || !g_utf8_validate(text.c_str(), size, nullptr)) return std::nullopt;
    if (g_utf8_strlen(text.c_str(), size) != 1) return std::nullopt;
    const gunichar c = g_utf8_get_char(text.c_str());
    if (!g_unichar_isprint(c) || g_unichar_isspace(c)) return std::nullopt;
    return KeyEquivalent{g_unichar_tolower(c), g_unichar_isupper(c) != FALSE};
}

}  // namespace platform::gtk
