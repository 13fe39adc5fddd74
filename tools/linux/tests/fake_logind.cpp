// Stands in for systemd-logind on a private system bus: owns
// org.freedesktop.login1 and reports the signals it gets, one per line on
// standard output ("ready" once the name is owned, then "HUP", "USR1").
// Ends on SIGTERM.
//
//   fake_logind [--comm NAME]
//
// --comm renames the process as the kernel shows it (/proc/PID/comm), while
// /proc/PID/exe still names this file.

#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--comm") == 0) {
    prctl(PR_SET_NAME, argv[2], 0, 0, 0);
  } else if (argc != 1) {
    std::fputs("usage: fake_logind [--comm NAME]\n", stderr);
    return 64;
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  const int signals = signalfd(-1, &set, SFD_CLOEXEC);

  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
  if (r < 0 || signals < 0) {
    std::fprintf(stderr, "fake_logind: cannot own org.freedesktop.login1: %s\n", std::strerror(-r));
    sd_bus_flush_close_unref(bus);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);

  for (;;) {
    signalfd_siginfo info{};
    if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (info.ssi_signo == SIGTERM) break;
    std::puts(info.ssi_signo == SIGHUP ? "HUP" : "USR1");
    std::fflush(stdout);
  }
  sd_bus_flush_close_unref(bus);
  close(signals);
  return 0;
}
