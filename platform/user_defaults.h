#pragma once
// The user's preference store.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using DefaultsValue = std::variant<bool, std::int64_t, double, std::string>;

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    static std::shared_ptr<UserDefaults> standardUserDefaults();  // backend

    virtual std::optional<DefaultsValue> objectForKey(const std::string& key) const = 0;
    virtual void setBool(bool value, const std::string& key) = 0;
};

// A stored value as a boolean, where it is one: booleans and numbers convert; text does not.
inline std::optional<bool> boolValue(const DefaultsValue& value) {
    if (auto b = std::get_if<bool>(&value)) return *b;
    if (auto i = std::get_if<std::int64_t>(&value)) return *i != 0;
    if (auto d = std::get_if<double>(&value)) return *d != 0.0;
    return std::nullopt;
}

}  // namespace platform
