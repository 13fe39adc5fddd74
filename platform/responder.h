#pragma once
// Target/action: an object that answers named actions sent by menu entries.
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class MenuItem;

class Responder {
public:
    virtual ~Responder() = default;
    virtual bool respondsToSelector(std::string_view selector) const = 0;
    // Sends `selector` with `sender` (the chosen entry). Unknown selectors are ignored.
    virtual void performSelector(std::string_view selector, const std::shared_ptr<MenuItem>& sender) = 0;
};

// A failure reported by a system service, with a text fit to show the user.
struct Error {
    std::string localizedDescription;
};

}  // namespace platform
