#include "platform/wait_state.h"

#include <utility>

namespace platform {

void WaitState::enter() {
    if (depth_++ > 0) return;
    for (auto& listener : waitListeners_) listener(true);
}

void WaitState::leave() {
    if (depth_ == 0) return;  // abandoned meanwhile
    if (--depth_ > 0) return;
    for (auto& listener : waitListeners_) listener(false);
    if (!std::exchange(quitPending_, false)) return;
    if (backend_.finishQuit) backend_.finishQuit();
}

bool WaitState::putOffQuit() {
    if (!waiting()) return false;
    quitPending_ = true;
    // A copy: a listener may remove itself or another.
    auto listeners = quitListeners_;
    for (auto& [id, listener] : listeners) listener();
    if (backend_.wake) backend_.wake();
    return true;
}

void WaitState::abandon() {
    depth_ = 0;
    quitPending_ = false;
}

void WaitState::addWaitListener(std::function<void(bool)> listener) {
    waitListeners_.push_back(std::move(listener));
}

int WaitState::addQuitListener(std::function<void()> listener) {
    quitListeners_.emplace(++nextQuitListener_, std::move(listener));
    return nextQuitListener_;
}

void WaitState::removeQuitListener(int id) {
    quitListeners_.erase(id);
}

WaitState& waitState() {
    static WaitState state;
    return state;
}

}  // namespace platform
