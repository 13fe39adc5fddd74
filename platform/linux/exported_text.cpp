#include "platform/linux/exported_text.h"

#include <glib.h>

#include "platform/linux/key_equivalent.h"
#include "platform/linux/text_direction.h"

namespace platform::gtk {
namespace {

constexpr const char* kTicked = "\u2611";    // ballot box with check
constexpr const char* kUnticked = "\u2610";  // ballot box

// dbusmenu reads "_" as the mark of a mnemonic; "__" is a plain underscore.
std::string plain(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

std::string marked(const std::string& text, bool rightToLeft) {
    if (!rightToLeft || text.starts_with(kRightToLeftMark)) return text;
    return kRightToLeftMark + text;
}

bool paragraphRightToLeft(const MenuItem& item) {
    if (!item.attributedTitle() || item.attributedTitle()->runs().empty()) return false;
    return rightToLeft(item.attributedTitle()->runs().front().attributes);
}

std::string wordsOf(const MenuItem& item) {
    return item.attributedTitle() ? item.attributedTitle()->string() : item.title();
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

ExportedLabel exportedLabel(const MenuItem& item, bool rightToLeft) {
    const bool rtl = rightToLeft || paragraphRightToLeft(item);
    const std::string words = wordsOf(item);
    ExportedLabel out;
    const auto cut = words.find('\n');
    out.label = marked(plain(words.substr(0, cut)), rtl);
    if (cut == std::string::npos) return out;
    // Further line breaks would be cut or joined by the host: one line, words kept apart.
    std::string rest = words.substr(cut + 1);
    for (char& c : rest)
        if (c == '\n') c = ' ';
    if (rest.find_first_not_of(' ') != std::string::npos) out.hint = marked(plain(rest), rtl);
    return out;
}

std::vector<std::string> exportedShortcut(const std::string& keyEquivalent) {
    const auto parsed = parseKeyEquivalent(keyEquivalent);
    if (!parsed) return {};
    char key[8] = {};
    g_unichar_to_utf8(parsed->key, key);
    if (parsed->shift) return {"Control", "Shift", key};
    return {"Control", key};
}

std::string tooltipText(const Menu& menu) {
    const bool rtl = menu.userInterfaceLayoutDirection() == LayoutDirection::RightToLeft;
    std::string out;
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem() || item->isHidden() || !item->attributedTitle()) continue;
        if (!out.empty()) out += '\n';
        const char* mark = item->state() == ControlState::On ? kTicked : kUnticked;
        const std::string words = item->title().empty() ? firstLine(wordsOf(*item)) : item->title();
        out += marked(std::string(mark) + " " + words, rtl || paragraphRightToLeft(*item));
    }
    return out;
}

}  // namespace platform::gtk
