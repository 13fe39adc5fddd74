#include "async_calls.hpp"

#include <cerrno>

namespace zb {

bool AsyncCall::send(sd_bus* bus, sd_bus_message* call, std::uint64_t timeoutUsec) {
    finished = false;
    const int r = sd_bus_call_async(bus, &slot, call, &AsyncCall::onReply, this, timeoutUsec);
    if (r < 0) {
        finished = true;
        status = r;
        return false;
    }
    return true;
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

bool waitForReplies(sd_bus* bus, const std::vector<const AsyncCall*>& calls) {
    auto pending = [&calls] {
        for (const AsyncCall* call : calls) {
            if (!call->done()) return true;
        }
        return false;
    };
    while (pending()) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return false;
        if (r > 0) continue;
        // Waits no longer than the earliest time-out of a call still out.
        const int waited = sd_bus_wait(bus, UINT64_MAX);
        if (waited < 0 && waited != -EINTR) return false;
    }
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

}  // namespace zb
