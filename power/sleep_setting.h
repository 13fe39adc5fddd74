#pragma once
// Reading the sleep-disable setting from the query tool's answer, and the script that switches it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zanbaruq {

// The bytes as text when they are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF); nothing otherwise.
std::optional<std::string> decodeUtf8(const std::vector<std::uint8_t>& bytes);

// The answer to "is sleep disabled" from the query tool's output.
bool sleepDisabledInOutput(const std::vector<std::uint8_t>& output);

// The administrator script that switches the setting; the digit is the only variable part.
std::string pmsetScript(bool disable);

}  // namespace zanbaruq
