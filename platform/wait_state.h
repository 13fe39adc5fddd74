#pragma once
// While the program waits on its main thread for a tool (the password dialog) or for an
// alert, events go on being handled, but no second action may start: the status item is
// shown greyed and only entries choosable during a wait (quit) respond. A quit asked for
// meanwhile is put off to the end of the last wait: a wait for a query gives up at once
// (main_thread_wait.h), an open alert is dismissed (quit listeners), a change the user is
// being asked about runs to its end. One per program, on the main thread only; the backend
// says how to wake its loop and how to carry out the quit.
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace platform {

class WaitState {
public:
    struct Backend {
        // Wakes the main loop, so that a wait sees the quit asked for.
        std::function<void()> wake;
        // Carries out the quit put off, once the last wait is over. It should do so after
        // the action that waited has finished, not in its middle (from its loop's queue).
        std::function<void()> finishQuit;
    };
    void setBackend(Backend backend) { backend_ = std::move(backend); }

    void enter();
    void leave();
    bool waiting() const { return depth_ > 0; }

    // Returns false outside a wait: the caller quits now. Inside one the quit is put off,
    // the quit listeners are told and the loop is woken.
    bool putOffQuit();
    bool quitPending() const { return quitPending_; }

    // The system asks whether the program may quit (log-out, shut-down, a quit from another
    // program). Outside a wait: yes, now. During one: no, and the quit is put off as any
    // other. An answer put off would itself have to come from inside the wait (the loop that
    // waits for it runs in the middle of the wait), so the system is asked again instead,
    // once the last wait is over (finishQuit).
    enum class QuitAnswer { Now, Cancel };
    QuitAnswer answerSystemQuit() { return putOffQuit() ? QuitAnswer::Cancel : QuitAnswer::Now; }

    // The main loop is gone (the display closed): the waits still open and a quit put off
    // are forgotten, without telling anyone; the scopes still open leave nothing.
    void abandon();

    // Called with true when the first wait begins and false when the last one ends.
    void addWaitListener(std::function<void(bool)> listener);
    int addQuitListener(std::function<void()> listener);
    void removeQuitListener(int id);

private:
    Backend backend_;
    int depth_ = 0;
    bool quitPending_ = false;
    std::vector<std::function<void(bool)>> waitListeners_;
    std::map<int, std::function<void()>> quitListeners_;
    int nextQuitListener_ = 0;
};

// The program's one wait state.
WaitState& waitState();

// One wait, from construction to destruction.
class WaitScope {
public:
    WaitScope() { waitState().enter(); }
    ~WaitScope() { waitState().leave(); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

}  // namespace platform
