/*
 * Puts one CheckAuthorization call to polkitd on the bus and turns its answer into a verdict for
 * the caller's callback. start() sends the call and ties the reply to the object through the bus
 * slot, so the object must outlive the wait or be destroyed to drop the callback. onReply() reads
 * the verdict and calls back from the bus's own processing, so nothing here blocks. Whatever
 * cannot be read as a yes ends as a refusal. A set slot marks a question still open, and cancel()
 * relies on that.
 */
#include "polkit_check.h"

#include <cstring>

#include "tool_support.h"

namespace tools::keeper {

namespace {

constexpr const char* kPolkit = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;
// A person may take their time over the password dialog: the question waits as long as it.
constexpr std::uint64_t kNoTimeout = UINT64_MAX;

unsigned nextCancellationId = 0;

int appendSubject(sd_bus_message* m, const Subject& subject) {
    if (!subject.busName.empty()) {
        return sd_bus_message_append(m, "(sa{sv})", "system-bus-name", 1, "name", "s", subject.busName.c_str());
    }
    // The 3 counts the dictionary entries that follow, and the casts match the types "u" and "i",
    // since variadic arguments are not converted.
    return sd_bus_message_append(m, "(sa{sv})", "unix-process", 3, "pid", "u", static_cast<std::uint32_t>(subject.pid),
                                 "start-time", "t", subject.startTime, "uid", "i",
                                 static_cast<std::int32_t>(subject.uid));
}

// (bba{ss}): authorised, challenge, details; a dismissed dialog says so in the details.
Verdict readVerdict(sd_bus_message* reply) {
    // sd-bus stores a "b" as an int, so a bool here would be overrun.
    int authorized = 0;
    int challenge = 0;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0 ||
        sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0) {
        return Verdict::notAuthorized;
    }
    if (authorized) return Verdict::allowed;
    if (sd_bus_message_enter_container(reply, 'a', "{ss}") < 0) return Verdict::notAuthorized;
    const char* key = nullptr;
    const char* value = nullptr;
    while (sd_bus_message_read(reply, "{ss}", &key, &value) > 0) {
        if (std::strcmp(key, "polkit.dismissed") == 0 && std::strcmp(value, "true") == 0) return Verdict::dismissed;
    }
    return Verdict::notAuthorized;
}

}  // namespace

PolkitCheck::PolkitCheck(sd_bus* bus, Done done) : bus(bus), done(std::move(done)) {}

PolkitCheck::~PolkitCheck() {
    sd_bus_slot_unref(slot);
}

std::unique_ptr<PolkitCheck> PolkitCheck::start(sd_bus* bus, const Subject& subject, const char* action, Done done) {
    std::unique_ptr<PolkitCheck> check(new PolkitCheck(bus, std::move(done)));
    // The first check gets "zanbaruq-keeper-1", the next one 2; cancel() sends the same text to
    // name its question.
    check->cancellationId = "zanbaruq-keeper-" + std::to_string(++nextCancellationId);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kPolkit, kAuthorityPath, kAuthority, "CheckAuthorization") < 0) {
        return nullptr;
    }
    Message call(raw);
    if (appendSubject(call.get(), subject) < 0 ||
        sd_bus_message_append(call.get(), "sa{ss}us", action, 0, kAllowUserInteraction, check->cancellationId.c_str()) <
            0 ||
        sd_bus_call_async(bus, &check->slot, call.get(), onReply, check.get(), kNoTimeout) < 0) {
        return nullptr;
    }
    return check;
}

int PolkitCheck::onReply(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* check = static_cast<PolkitCheck*>(self);
    // No polkitd, or one that failed to answer: nothing is allowed.
    const Verdict verdict =
        sd_bus_message_is_method_error(reply, nullptr) ? Verdict::notAuthorized : readVerdict(reply);
    check->slot = sd_bus_slot_unref(check->slot);
    // The callback is moved out first, so it stays alive even when it destroys the check that held
    // it; check must not be touched after the call.
    Done done = std::move(check->done);
    if (done) done(verdict);  // may destroy the check
    return 0;
}

void PolkitCheck::cancel() {
    if (slot == nullptr) return;
    // Clearing the slot also makes a second cancel(), or one after the answer, do nothing.
    slot = sd_bus_slot_unref(slot);  // no callback from here on
    done = nullptr;
    sd_bus_call_method_async(bus, nullptr, kPolkit, kAuthorityPath, kAuthority, "CancelCheckAuthorization", nullptr,
                             nullptr, "s", cancellationId.c_str());
}

}  // namespace tools::keeper
