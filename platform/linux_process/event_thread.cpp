#include "platform/linux_process/event_thread.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::linux_process {

struct EventThread::State {
    std::mutex mutex;
    int epoll = -1;
    int wakeFd = -1;
    std::uint64_t nextId = 1;  // 0 is the wake-up descriptor's
    std::map<std::uint64_t, std::pair<int, Callback>> readers;
    std::multimap<Clock::time_point, std::uint64_t> dates;
    std::map<std::uint64_t, Callback> timed;
};

EventThread* EventThread::instance() {
    // Never destroyed: the thread may still be delivering an exit while the program ends.
    static EventThread* thread = [] {
        auto* t = new EventThread;
        return t->start() ? t : nullptr;
    }();
    return thread;
}

bool EventThread::start() {
    auto* s = new State;
    s->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    s->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (s->epoll < 0 || s->wakeFd < 0 || ::epoll_ctl(s->epoll, EPOLL_CTL_ADD, s->wakeFd, &ev) < 0) return false;
    state_ = s;
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
        state_ = nullptr;
        return false;
    }
    return true;
}

void EventThread::wake() {
    const std::uint64_t one = 1;
    while (::write(state_->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::uint64_t EventThread::whenReadable(int fd, Callback ready) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = id;
    if (::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, fd, &ev) < 0) {
        // Not pollable, or gone: let the caller look at it at once rather than never.
        state_->timed.emplace(id, std::move(ready));
        state_->dates.emplace(Clock::now(), id);
        wake();
        return id;
    }
    state_->readers.emplace(id, std::make_pair(fd, std::move(ready)));
    return id;
}

std::uint64_t EventThread::at(Clock::time_point when, Callback due) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    state_->timed.emplace(id, std::move(due));
    state_->dates.emplace(when, id);
    wake();
    return id;
}

void EventThread::cancel(std::uint64_t id) {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->readers.find(id); it != state_->readers.end()) {
        ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, it->second.first, nullptr);
        state_->readers.erase(it);
    }
    state_->timed.erase(id);  // its date is dropped when it comes due
}

void EventThread::run() {
    State& s = *state_;
    epoll_event events[16];
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(s.mutex);
            while (!s.dates.empty() && !s.timed.count(s.dates.begin()->second)) s.dates.erase(s.dates.begin());
            if (!s.dates.empty()) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(s.dates.begin()->first - Clock::now());
                timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
            }
        }
        const int n = ::epoll_wait(s.epoll, events, 16, timeoutMs);
        if (n < 0 && errno != EINTR) std::abort();  // without this thread no child's exit would ever be seen

        std::vector<Callback> calls;
        {
            std::lock_guard lock(s.mutex);
            for (int i = 0; i < n; ++i) {
                const std::uint64_t id = events[i].data.u64;
                if (id == 0) {
                    std::uint64_t count;
                    while (::read(s.wakeFd, &count, sizeof count) > 0) {
                    }
                    continue;
                }
                auto it = s.readers.find(id);
                if (it == s.readers.end()) continue;
                ::epoll_ctl(s.epoll, EPOLL_CTL_DEL, it->second.first, nullptr);
                calls.push_back(std::move(it->second.second));
                s.readers.erase(it);
            }
            const auto now = Clock::now();
            while (!s.dates.empty() && s.dates.begin()->first <= now) {
                auto it = s.timed.find(s.dates.begin()->second);
                s.dates.erase(s.dates.begin());
                if (it == s.timed.end()) continue;
                calls.push_back(std::move(it->second));
                s.timed.erase(it);
            }
        }
        for (auto& call : calls) call();
    }
}

}  // namespace platform::linux_process
