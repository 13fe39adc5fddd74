#pragma once
// Text from outside (an argument, a URL) as it may be shown on one line of a terminal or a
// log: nothing in it can end the line, act as a terminal command or turn the text around.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Control characters, bidirectional controls and bytes that are not UTF-8 are written as
// escapes (\x1b, \u202e), a backslash as two. Past `most` bytes of `text` the rest is left
// out and "..." says so.
std::string shownOnOneLine(std::string_view text, std::size_t most = std::string_view::npos);

}  // namespace platform
