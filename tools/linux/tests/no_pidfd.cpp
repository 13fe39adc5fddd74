// Runs a program on which pidfd_open() fails with ENOSYS, as on kernels before
// 5.3, so that the tools' fallback paths can be exercised here.
//
//   no_pidfd PROGRAM [ARG...]

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: no_pidfd PROGRAM [ARG...]\n", stderr);
    return 64;
  }
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) < 0) {
    std::fprintf(stderr, "no_pidfd: cannot install the filter: %s\n", std::strerror(errno));
    return 71;
  }
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "no_pidfd: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
