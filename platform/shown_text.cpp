#include "platform/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// The code point that starts `text` and its length in bytes; a length of 0 where the bytes
// are not well-formed UTF-8 (overlong forms and surrogates included).
std::pair<char32_t, std::size_t> decode(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, c = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, c = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return {0, 0};
        c = (c << 6) | (byte(i) & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return {0, 0};
    return {c, length};
}

bool unsafe(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shownOnOneLine(std::string_view text, std::size_t most) {
    const bool cut = text.size() > most;
    if (cut) text = text.substr(0, most);
    std::string out;
    char escaped[16];
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = decode(text.substr(i));
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x",
                          static_cast<unsigned>(static_cast<std::uint8_t>(text[i])));
            out += escaped;
            ++i;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (unsafe(c)) {
            std::snprintf(escaped, sizeof escaped, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    if (cut) out += "...";
    return out;
}

}  // namespace platform
