#pragma once
// A menu entry's key equivalent as both Linux menu paths take it (our own GtkMenu and the menu a
// host draws): one printable character that is not a space, pressed with Control (Command on
// macOS), and with Shift as well when the character is upper case.
#include <glib.h>

#include <optional>
#include <string>

namespace platform::gtk {

struct KeyEquivalent {
    gunichar key = 0;  // lower case
    bool shift = false;
};

// Nothing for anything else: no key, more than one character, a space or a control character.
std::optional<KeyEquivalent> parseKeyEquivalent(const std::string& text);

}  // namespace platform::gtk
