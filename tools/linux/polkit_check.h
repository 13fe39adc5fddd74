#pragma once
// One asynchronous question to polkitd: may this subject do this action? With user interaction
// allowed, so that the subject's authentication agent asks for a password where the action wants
// one. The answer comes through the callback once, unless the check is cancelled first.

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tools::keeper {

enum class Verdict { allowed, dismissed, notAuthorized };

struct Subject {
    // A process (pid, startTime, uid) when busName is empty; else the bus connection of that name.
    pid_t pid = 0;
    std::uint64_t startTime = 0;
    uid_t uid = 0;
    std::string busName;
};

class PolkitCheck {
public:
    using Done = std::function<void(Verdict)>;

    // nullptr when the question could not even be sent (then nothing is called back).
    static std::unique_ptr<PolkitCheck> start(sd_bus* bus, const Subject& subject, const char* action, Done done);
    ~PolkitCheck();
    PolkitCheck(const PolkitCheck&) = delete;
    PolkitCheck& operator=(const PolkitCheck&) = delete;

    // Withdraws the question (an agent's dialog closes); the callback is not called.
    void cancel();

private:
    PolkitCheck(sd_bus* bus, Done done);
    static int onReply(sd_bus_message* reply, void* self, sd_bus_error* error);

    sd_bus* bus;
    Done done;
    sd_bus_slot* slot = nullptr;
    std::string cancellationId;
};

}  // namespace tools::keeper
