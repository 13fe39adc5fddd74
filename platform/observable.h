#pragma once
// Model objects tell the backend that draws them when they change.
#include <functional>
#include <utility>

namespace platform {

class Observable {
public:
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

protected:
    void changed() const {
        if (observer_) observer_();
    }

private:
    std::function<void()> observer_;
};

}  // namespace platform
