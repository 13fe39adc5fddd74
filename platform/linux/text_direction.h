#pragma once
// A paragraph's direction, kept wherever its text is drawn: GTK and the hosts judge a
// paragraph's direction by its first strong letter, so a right-to-left one starts with a mark.
#include "platform/attributed_string.h"

namespace platform::gtk {

inline constexpr const char* kRightToLeftMark = "\u200F";

inline bool rightToLeft(const TextAttributes& attributes) {
    return attributes.paragraphStyle &&
           attributes.paragraphStyle->baseWritingDirection() == WritingDirection::RightToLeft;
}

}  // namespace platform::gtk
