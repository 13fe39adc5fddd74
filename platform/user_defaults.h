#pragma once
// The user's preference store.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using DefaultsValue = std::variant<bool, std::int64_t, double, std::string>;

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    static std::shared_ptr<UserDefaults> standardUserDefaults();  // backend

    virtual std::optional<DefaultsValue> objectForKey(const std::string& key) const = 0;
    virtual void setBool(bool value, const std::string& key) = 0;
    virtual void setInteger(std::int64_t value, const std::string& key) = 0;
    // A list of texts; nothing when the key holds no list. A key file's list is its own
    // form ("a;b;"); a single text reads as a list of one.
    virtual std::optional<std::vector<std::string>> stringListForKey(const std::string& key) const = 0;
    virtual void setStringList(const std::vector<std::string>& value, const std::string& key) = 0;
    // `observer` is called on the main thread some time after the store may have changed,
    // whoever changed it: this program, or another program or a person writing the store.
    // Never from inside a set call; several changes may be told once. A later call replaces
    // the observer. Following the store costs nothing while it does not change.
    virtual void observeChanges(std::function<void()> observer) = 0;
};

// A stored value as a boolean, where it is one: booleans and numbers convert; text does not.
inline std::optional<bool> boolValue(const DefaultsValue& value) {
    if (auto b = std::get_if<bool>(&value)) return *b;
    if (auto i = std::get_if<std::int64_t>(&value)) return *i != 0;
    if (auto d = std::get_if<double>(&value)) return *d != 0.0;
    return std::nullopt;
}

// A stored value as a whole number, where it is one: whole numbers, and text that is nothing
// but one in decimal (a key file holds only text). Booleans and fractions are not.
inline std::optional<std::int64_t> integerValue(const DefaultsValue& value) {
    if (auto i = std::get_if<std::int64_t>(&value)) return *i;
    if (auto d = std::get_if<double>(&value)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18) return static_cast<std::int64_t>(*d);
        return std::nullopt;
    }
    if (auto s = std::get_if<std::string>(&value)) {
        std::int64_t out = 0;
        const char* end = s->data() + s->size();
        auto [rest, error] = std::from_chars(s->data(), end, out);
        if (error == std::errc() && rest == end && !s->empty()) return out;
    }
    return std::nullopt;
}

}  // namespace platform
