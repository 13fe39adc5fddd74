#pragma once
// Helpers shared by the caffeinate, pmset and osascript stand-ins: one-line
// messages, descriptor and sd-bus ownership, bounded D-Bus calls and pidfds.

#include <signal.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tools {

// Every message is exactly one line on standard error, prefixed with the tool's
// name, so whoever reads the output (the program, a log) can tell them apart.
inline void complain(std::string_view tool, std::string_view text) {
    std::string line;
    line.reserve(tool.size() + text.size() + 3);
    line.append(tool).append(": ");
    for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// An argument shown inside a message: short and printable, so that odd input
// cannot spread a message over several lines or fill the terminal.
inline std::string shown(std::string_view arg) {
    constexpr std::size_t kMax = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < arg.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(arg[i]);
        out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    if (arg.size() > kMax) out += "...";
    out += "'";
    return out;
}

inline std::string errnoText(int err) {
    return std::strerror(err < 0 ? -err : err);
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }

    sd_bus_error* get() { return &error; }
    bool hasName(const char* name) const { return sd_bus_error_has_name(&error, name); }
    // The remote error's text when there is one, else the local errno's.
    std::string text(int r) const {
        if (sd_bus_error_is_set(&error)) {
            return error.message != nullptr ? error.message : error.name;
        }
        return errnoText(r);
    }

private:
    sd_bus_error error{nullptr, nullptr, 0};  // SD_BUS_ERROR_NULL, without its C compound literal
};

// A method call with its own time-out. With autoStart off a service that is
// not running stays absent instead of being started (or waited for) by the bus.
template <class... Args>
int callMethod(sd_bus* bus, const char* destination, const char* path, const char* interface, const char* member,
               std::uint64_t timeoutUsec, bool autoStart, BusError& error, Message& reply, const char* types,
               Args... args) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member);
    if (r < 0) return r;
    Message call(raw);
    r = sd_bus_message_set_auto_start(call.get(), autoStart ? 1 : 0);
    if (r < 0) return r;
    if (types != nullptr && *types != '\0') {
        r = sd_bus_message_append(call.get(), types, args...);
        if (r < 0) return r;
    }
    sd_bus_message* rawReply = nullptr;
    r = sd_bus_call(bus, call.get(), timeoutUsec, error.get(), &rawReply);
    reply.reset(rawReply);
    return r;
}

// A descriptor that stays bound to this very process, or -1 (errno ENOSYS on old kernels).
inline int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// A signal to the process a pidfd stands for; by number where there is no pidfd.
inline int sendSignal(const Fd& pidfd, pid_t pid, int signo) {
#ifdef SYS_pidfd_send_signal
    if (pidfd) return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd.get(), signo, nullptr, 0));
#else
    (void)pidfd;
#endif
    return kill(pid, signo);
}

}  // namespace tools
