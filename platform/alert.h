#pragma once
// A modal message with one dismiss button.
#include <string>

namespace platform {

class Alert {
public:
    void setMessageText(std::string text) { messageText_ = std::move(text); }
    void setInformativeText(std::string text) { informativeText_ = std::move(text); }
    const std::string& messageText() const { return messageText_; }
    const std::string& informativeText() const { return informativeText_; }
    // Shows the alert and returns once the user has dismissed it (backend).
    long runModal();

private:
    std::string messageText_;
    std::string informativeText_;
};

}  // namespace platform
