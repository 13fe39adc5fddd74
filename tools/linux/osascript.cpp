// osascript: runs the two scripts with which the program switches the
// sleep-disable setting, and nothing else.
//
//   osascript -e 'do shell script "pmset -a disablesleep 1" with administrator privileges'
//   osascript -e 'do shell script "pmset -a disablesleep 0" with administrator privileges'
//
// Only these two texts, byte for byte, are accepted; nothing in them is
// interpreted and no shell ever runs. The tool runs
//   pkexec <its own folder>/pmset -a disablesleep N
// so that the desktop's polkit agent asks for an administrator's password.
//
// Exit status: pkexec's own (0 done, 126 dialog dismissed, 127 not authorised
// or no agent, otherwise pmset's); 128+N when pkexec is ended by signal N;
// 64 bad command line; 65 any other script; 69 pkexec or pmset missing;
// 71 pkexec could not be started.

#include "tool_support.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view kTool = "osascript";
constexpr int kExitUsage = 64;
constexpr int kExitUnsupported = 65;
constexpr int kExitUnavailable = 69;
constexpr int kExitOsError = 71;

constexpr std::string_view kScriptHead = "do shell script \"pmset -a disablesleep ";
constexpr std::string_view kScriptTail = "\" with administrator privileges";

// pkexec is looked up at fixed places only: PATH belongs to whoever started us.
#ifdef ZANBARUQ_TEST_PKEXEC
// A test build runs a fake from the build tree; the installed tool is never
// built with this, so it cannot be pointed elsewhere.
constexpr const char* kPkexecPaths[] = {ZANBARUQ_TEST_PKEXEC};
#else
constexpr const char* kPkexecPaths[] = {"/usr/bin/pkexec", "/bin/pkexec"};
#endif

// The digit of one of the two accepted scripts.
std::optional<char> accepted_digit(std::string_view script) {
  if (script.size() != kScriptHead.size() + 1 + kScriptTail.size()) return std::nullopt;
  if (!script.starts_with(kScriptHead) || !script.ends_with(kScriptTail)) return std::nullopt;
  const char digit = script[kScriptHead.size()];
  if (digit != '0' && digit != '1') return std::nullopt;
  return digit;
}

// pmset lives beside this tool, in the build tree as well as where installed.
std::optional<std::string> own_folder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  path.resize(slash);
  return path;
}

const char* find_pkexec() {
  for (const char* path : kPkexecPaths) {
    if (access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "-e") {
    zb::complain(kTool, "expected exactly -e and one script (usage: osascript -e SCRIPT)");
    return kExitUsage;
  }
  const auto digit = accepted_digit(argv[2]);
  if (!digit) {
    zb::complain(kTool, "unsupported script: only switching the sleep-disable setting with pmset is supported");
    return kExitUnsupported;
  }

  const auto folder = own_folder();
  if (!folder) {
    zb::complain(kTool, "cannot find the folder of this tool: " + zb::errno_text(errno));
    return kExitUnavailable;
  }
  const std::string pmset = *folder + "/pmset";
  if (access(pmset.c_str(), X_OK) < 0) {
    zb::complain(kTool, "cannot run " + pmset + ": " + zb::errno_text(errno));
    return kExitUnavailable;
  }
  const char* pkexec = find_pkexec();
  if (pkexec == nullptr) {
    zb::complain(kTool, "pkexec is not installed");
    return kExitUnavailable;
  }

  std::string a0 = pkexec, a1 = pmset, a2 = "-a", a3 = "disablesleep", a4(1, *digit);
  char* const args[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, pkexec, nullptr, nullptr, args, environ);
  if (spawned != 0) {
    zb::complain(kTool, std::string("cannot start ") + pkexec + ": " + zb::errno_text(spawned));
    return kExitOsError;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      zb::complain(kTool, std::string("cannot wait for ") + pkexec + ": " + zb::errno_text(errno));
      return kExitOsError;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kExitOsError;
}
