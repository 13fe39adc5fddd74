#pragma once
// The menu's words as a host that draws the menu itself is given them. Hosts show plain
// one-line labels: a line break is cut in half by some and joined by others, and none
// honours the menu's direction. So each label starts with a right-to-left mark, and a
// second line (a hint) becomes an entry of its own below its entry, which hosts dim
// because it is disabled.
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.h"

namespace platform::gtk {

struct ExportedLabel {
    std::string label;                // the entry's own line
    std::optional<std::string> hint;  // the rest, shown as a disabled entry below it
    bool operator==(const ExportedLabel&) const = default;
};

// `rightToLeft`: the entry's menu lays out right to left.
ExportedLabel exportedLabel(const MenuItem& item, bool rightToLeft);

// The key equivalent as a dbusmenu shortcut ({"Control", "t"}); empty when it has none.
std::vector<std::string> exportedShortcut(const std::string& keyEquivalent);

// What the tooltip says about the state: one line for each entry with a styled title
// (the entries that switch something), ticked or not, with its plain title. Not the words
// of the moment (a countdown): a host reads all of the item's properties, icon pixmaps
// included, each time it is told the tooltip changed. Empty when there is no such entry.
std::string tooltipText(const Menu& menu);

}  // namespace platform::gtk
