#pragma once
// Styled text as Pango markup, for the menu's labels.
#include <string>

#include "platform/attributed_string.h"

namespace platform::gtk {

// Every run's text escaped; a font size other than 0 becomes an absolute size, the
// secondary colour a dimmed foreground. Paragraphs written right to left start with a
// right-to-left mark, so their direction does not depend on their first letter.
std::string markupFor(const AttributedString& text);

// The alignment of the first run's paragraph, for the label as a whole.
TextAlignment alignmentOf(const AttributedString& text);

}  // namespace platform::gtk
