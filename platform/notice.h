#pragma once
// A short message the desktop shows beside the work at hand (a notification): nothing waits
// for it, and it asks for nothing.
#include <string>

namespace platform {

void showNotice(const std::string& title, const std::string& body);  // backend

}  // namespace platform
