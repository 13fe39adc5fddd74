#include "async_calls.h"

#include <time.h>

#include <cerrno>

namespace tools {
namespace {

std::uint64_t monotonicUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

bool AsyncCall::send(sd_bus* bus, sd_bus_message* call) {
    finished = false;
    // waitForReplies() keeps the time: sd-bus's own time-outs need not wake a bus that is waited on.
    const int r = sd_bus_call_async(bus, &slot, call, &AsyncCall::onReply, this, UINT64_MAX);
    if (r < 0) {
        finished = true;
        status = r;
        return false;
    }
    return true;
}

void AsyncCall::giveUp() {
    if (finished) return;
    slot = sd_bus_slot_unref(slot);
    finished = true;
    status = -ETIMEDOUT;
}

int AsyncCall::onReply(sd_bus_message* message, void* self, sd_bus_error* /*unused*/) {
    auto* call = static_cast<AsyncCall*>(self);
    call->finished = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(message); error != nullptr) {
        sd_bus_error_copy(call->failure.get(), error);
        const int err = sd_bus_error_get_errno(error);
        call->status = err > 0 ? -err : -EIO;
    } else {
        call->answer.reset(sd_bus_message_ref(message));
        call->status = 0;
    }
    sd_bus_slot_unref(call->slot);
    call->slot = nullptr;
    return 0;
}

bool waitForReplies(sd_bus* bus, const std::vector<AsyncCall*>& calls, std::uint64_t timeoutUsec) {
    auto pending = [&calls] {
        for (const AsyncCall* call : calls) {
            if (!call->done()) return true;
        }
        return false;
    };
    const std::uint64_t deadline = monotonicUsec() + timeoutUsec;
    while (pending()) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return false;
        if (r > 0) continue;
        const std::uint64_t now = monotonicUsec();
        if (now >= deadline) break;
        const int waited = sd_bus_wait(bus, deadline - now);
        if (waited < 0 && waited != -EINTR) return false;
    }
    for (AsyncCall* call : calls) call->giveUp();
    return true;
}

Message newCall(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0) return Message();
    Message call(raw);
    if (sd_bus_message_set_auto_start(call.get(), 0) < 0) return Message();
    return call;
}

bool isAbsent(const BusError& error) {
    for (const char* name : {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_METHOD,
                             SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE}) {
        if (error.hasName(name)) return true;
    }
    return false;
}

}  // namespace tools
