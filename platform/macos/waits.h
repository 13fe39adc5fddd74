#pragma once
// While the program waits for a tool (the password dialog) or for its alert, events go on
// being handled, the status item is shown disabled and takes no clicks, and a request to
// quit waits for the end of the wait: a query's wait gives up at once, an alert is
// dismissed, a change the user is being asked about runs to its end. Pure C++, for the
// backend's files.
#include <functional>

namespace platform::macos {

class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

bool waiting();
// A quit was requested during a wait; it is carried out when the wait is over.
bool quitPending();
// Called with true when the first wait begins and false when the last one ends.
void addWaitListener(std::function<void(bool)> listener);
// Called when a quit is requested during a wait.
int addQuitListener(std::function<void()> listener);
void removeQuitListener(int id);

}  // namespace platform::macos
