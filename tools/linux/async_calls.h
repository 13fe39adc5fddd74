#pragma once
// D-Bus calls sent together and answered within one shared deadline, so that
// several desktop services cost one round trip, and hung ones the deadline once.

#include <cstdint>
#include <vector>

#include "tool_support.h"

namespace tools {

class AsyncCall {
public:
    AsyncCall() = default;
    AsyncCall(const AsyncCall&) = delete;
    AsyncCall& operator=(const AsyncCall&) = delete;
    ~AsyncCall() { sd_bus_slot_unref(slot); }

    // Sends call; false when it could not be sent.
    bool send(sd_bus* bus, sd_bus_message* call);
    // No answer came in time: the call fails, and an answer that comes later is dropped.
    void giveUp();
    bool done() const { return finished; }
    // Negative errno of the failure (the remote error's when there is one), else >= 0.
    int result() const { return status; }
    const BusError& error() const { return failure; }
    sd_bus_message* reply() const { return answer.get(); }

private:
    static int onReply(sd_bus_message* message, void* self, sd_bus_error* unused);

    sd_bus_slot* slot = nullptr;
    bool finished = false;
    int status = 0;
    BusError failure;
    Message answer;
};

// Lets bus work until every call is answered or timeoutUsec has passed; a call
// still out then fails with ETIMEDOUT. False when the bus failed.
bool waitForReplies(sd_bus* bus, const std::vector<AsyncCall*>& calls, std::uint64_t timeoutUsec);

// A method call that the bus does not start its service for.
Message newCall(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member);

// Services that are not there, or that do not offer what was asked: nothing to say about them.
bool isAbsent(const BusError& error);

}  // namespace tools
