// Waiting for a tool (the password dialog may be up for a while): timers, exit notices,
// redraws and signals go on, while the menu is greyed (wait_state.h). The child-process
// thread (platform/linux_process) wakes the loop when something changes, so nothing polls.
#include "platform/main_thread_wait.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/linux/backend.h"
#include "platform/linux/display_loss.h"
#include "platform/wait_state.h"

namespace platform {
namespace {
gboolean wakeOnly(gpointer) {
    return G_SOURCE_REMOVE;
}

int passwordWaits = 0;

std::vector<std::function<void()>>& passwordWaitListeners() {
    static std::vector<std::function<void()>> all;
    return all;
}

// A wait for a tool without a time limit is a change the user is asked to allow: the
// administrator's password. Queries have a limit.
struct PasswordWait {
    explicit PasswordWait(bool asking) : asking(asking) {
        if (asking) changed(+1);
    }
    ~PasswordWait() {
        if (asking) changed(-1);
    }
    PasswordWait(const PasswordWait&) = delete;
    PasswordWait& operator=(const PasswordWait&) = delete;
    static void changed(int step) {
        passwordWaits += step;
        for (const auto& listener : passwordWaitListeners()) listener();
    }
    bool asking;
};
}  // namespace

namespace gtk {
bool waitingForPassword() {
    return passwordWaits > 0;
}
void addPasswordWaitListener(std::function<void()> listener) {
    passwordWaitListeners().push_back(std::move(listener));
}
}  // namespace gtk

bool waitOnMainThread(const std::function<bool()>& done, WaitDeadline deadline) {
    using Clock = std::chrono::steady_clock;
    if (gtk::displayLost()) {
        // The display is gone and with it the loop's events: wait plainly.
        while (!done()) {
            if (deadline && Clock::now() >= *deadline) return false;
            g_usleep(10 * 1000);
        }
        return true;
    }
    const PasswordWait password(!deadline);
    WaitScope scope;
    GSource* alarm = nullptr;
    if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        alarm = g_timeout_source_new(static_cast<guint>(std::clamp<long long>(left, 0, G_MAXUINT)));
        g_source_set_callback(alarm, wakeOnly, nullptr, nullptr);
        g_source_attach(alarm, nullptr);
    }
    bool finished = false;
    for (;;) {
        if (done()) {
            finished = true;
            break;
        }
        if (deadline && (Clock::now() >= *deadline || waitState().quitPending())) break;
        g_main_context_iteration(nullptr, TRUE);
    }
    if (alarm) {
        g_source_destroy(alarm);
        g_source_unref(alarm);
    }
    return finished;
}

// Thread-safe; a wake-up that comes before the loop blocks is kept for it.
void wakeMainThread() {
    g_main_context_wakeup(nullptr);
}

}  // namespace platform
