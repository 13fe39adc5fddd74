#pragma once
// What caffeinate could not take, kept for its one-line messages.

#include <string>
#include <utility>
#include <vector>

namespace tools {

class Report {
public:
    // A failure that deserves a word even when something else was taken.
    void failed(std::string reason) {
        warnings.push_back(reason);
        reasons.push_back(std::move(reason));
    }
    // A failure that explains nothing held but is normal otherwise (no session bus, no X display).
    void missing(std::string reason) { reasons.push_back(std::move(reason)); }

    std::string why() const {
        const std::string all = joined(reasons);
        return all.empty() ? "no service offers it" : all;
    }
    std::string warningText() const { return joined(warnings); }

private:
    static std::string joined(const std::vector<std::string>& parts) {
        std::string all;
        for (const auto& part : parts) {
            if (!all.empty()) all += "; ";
            all += part;
        }
        return all;
    }

    std::vector<std::string> reasons;
    std::vector<std::string> warnings;
};

}  // namespace tools
